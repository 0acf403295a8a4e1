// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the two factory patches, embedded in the plug-in. Each is a plug-in state
// document like a saved patch, naming its factory sample by its copy name.
#pragma once

namespace factorypatches
{
// The raw string needs no escapes for the XML quotes and ends at the first closing parenthesis
// followed by patch and a quote, so that sequence must not occur in the text. The XML declaration
// has to be the very first characters, which is why it sits directly after the opening
// parenthesis; a line break before it would make the document malformed. Values are decimal prints
// of single-precision floats: 0.0300000011920929 is the float nearest to 0.03, and switches and
// indices are written the same way, as 1.0 or 9.0. The names before the colons in lfoAssign are
// PARAM ids from this same document, so renaming an id means changing both places.
inline constexpr const char* krakow = R"patch(<?xml version="1.0" encoding="UTF-8"?>

<Parameters lfoAssign="feedback:4 filterFreq:2 grainSize:1" lfoPages="2" presetName="krakow" sampleCopy="waves.wav">
  <PARAM id="globalTune" value="1.139938831329346e-6"/>
  <PARAM id="loopStart" value="0.0"/>
  <PARAM id="loopEnd" value="100.0"/>
  <PARAM id="windowSizeIdx" value="9.0"/>
  <PARAM id="grainSize" value="100.0"/>
  <PARAM id="crossfade" value="10.99900054931641"/>
  <PARAM id="feedback" value="8.067000389099121"/>
  <PARAM id="sliceMode" value="0.0"/>
  <PARAM id="unisonCount" value="3.0"/>
  <PARAM id="unisonDetune" value="0.0300000011920929"/>
  <PARAM id="unisonSpread" value="0.8790000677108765"/>
  <PARAM id="filterEnabled" value="1.0"/>
  <PARAM id="filterMode" value="6.0"/>
  <PARAM id="filterFreq" value="45.44100189208984"/>
  <PARAM id="filterRes" value="0.2950000166893005"/>
  <PARAM id="filterKeytrack" value="0.0"/>
  <PARAM id="saturation" value="19.26300048828125"/>
  <PARAM id="filterEnvAmt" value="0.737000048160553"/>
  <PARAM id="envAttack" value="187.4710083007812"/>
  <PARAM id="envDecay" value="699.5250244140625"/>
  <PARAM id="envSustain" value="0.4970000088214874"/>
  <PARAM id="envRelease" value="3925.494140625"/>
  <PARAM id="glide" value="0.05800000205636024"/>
  <PARAM id="volume" value="-3.030574798583984"/>
  <PARAM id="fadeIn" value="1.16700005531311"/>
  <PARAM id="fadeOut" value="0.7230000495910645"/>
  <PARAM id="adLoop" value="0.0"/>
  <PARAM id="monoMode" value="1.0"/>
  <PARAM id="playbackMode" value="0.0"/>
  <PARAM id="winRandom" value="0.0"/>
  <PARAM id="grainSync" value="0.0"/>
  <PARAM id="winSyncMode" value="0.0"/>
  <PARAM id="manualWindows" value="32.0"/>
  <PARAM id="sessionBaseWindows" value="32.0"/>
  <PARAM id="lfo1Shape" value="0.212562620639801"/>
  <PARAM id="lfo1Rate" value="0.2113126218318939"/>
  <PARAM id="lfo1Sync" value="1.0"/>
  <PARAM id="lfo1Depth" value="-0.1012082695960999"/>
  <PARAM id="lfo2Shape" value="0.5877812504768372"/>
  <PARAM id="lfo2Rate" value="0.8390623927116394"/>
  <PARAM id="lfo2Sync" value="1.0"/>
  <PARAM id="lfo2Depth" value="0.05683314800262451"/>
  <PARAM id="lfo3Shape" value="0.0"/>
  <PARAM id="lfo3Rate" value="0.449999988079071"/>
  <PARAM id="lfo3Sync" value="0.0"/>
  <PARAM id="lfo3Depth" value="0.5"/>
  <PARAM id="lfo4Shape" value="0.6483333706855774"/>
  <PARAM id="lfo4Rate" value="0.1960522383451462"/>
  <PARAM id="lfo4Sync" value="1.0"/>
  <PARAM id="lfo4Depth" value="0.1884582042694092"/>
  <PARAM id="lfo1Uni" value="1.0"/>
  <PARAM id="lfo2Uni" value="0.0"/>
  <PARAM id="lfo3Uni" value="0.0"/>
  <PARAM id="lfo4Uni" value="1.0"/>
</Parameters>
)patch";

// Carries the same PARAM ids in the same order as krakow, so a parameter added to one list belongs
// in the other too. Here loopStart is 94.247 and loopEnd is 0.0, so whatever reads the patch
// cannot assume that the start lies below the end, and swapping the two would change the patch. In
// lfoAssign the number after the colon may repeat: feedback and saturation both carry 2. Some
// values that look like zero are not: volume is 3.576278686523438e-7 and globalTune
// 1.139938831329346e-6, so the number parser must accept exponents, and a comparison with exactly
// zero fails for them.
inline constexpr const char* porto = R"patch(<?xml version="1.0" encoding="UTF-8"?>

<Parameters lfoAssign="envDecay:1 feedback:2 saturation:2" lfoPages="0" presetName="porto" sampleCopy="birds.wav">
  <PARAM id="globalTune" value="1.139938831329346e-6"/>
  <PARAM id="loopStart" value="94.24700164794922"/>
  <PARAM id="loopEnd" value="0.0"/>
  <PARAM id="windowSizeIdx" value="9.0"/>
  <PARAM id="grainSize" value="1.0"/>
  <PARAM id="crossfade" value="10.00700092315674"/>
  <PARAM id="feedback" value="33.65400314331055"/>
  <PARAM id="sliceMode" value="0.0"/>
  <PARAM id="unisonCount" value="3.0"/>
  <PARAM id="unisonDetune" value="0.0430000014603138"/>
  <PARAM id="unisonSpread" value="0.6390000581741333"/>
  <PARAM id="filterEnabled" value="1.0"/>
  <PARAM id="filterMode" value="1.0"/>
  <PARAM id="filterFreq" value="585.3720092773438"/>
  <PARAM id="filterRes" value="0.6170000433921814"/>
  <PARAM id="filterKeytrack" value="1.0"/>
  <PARAM id="saturation" value="19.92700004577637"/>
  <PARAM id="filterEnvAmt" value="0.8560000658035278"/>
  <PARAM id="envAttack" value="8.088000297546387"/>
  <PARAM id="envDecay" value="478.7870178222656"/>
  <PARAM id="envSustain" value="0.6840000152587891"/>
  <PARAM id="envRelease" value="3213.312255859375"/>
  <PARAM id="glide" value="0.03700000047683716"/>
  <PARAM id="volume" value="3.576278686523438e-7"/>
  <PARAM id="fadeIn" value="0.0"/>
  <PARAM id="fadeOut" value="0.0"/>
  <PARAM id="adLoop" value="1.0"/>
  <PARAM id="monoMode" value="0.0"/>
  <PARAM id="playbackMode" value="1.0"/>
  <PARAM id="winRandom" value="0.0"/>
  <PARAM id="grainSync" value="0.0"/>
  <PARAM id="winSyncMode" value="0.0"/>
  <PARAM id="manualWindows" value="32.0"/>
  <PARAM id="sessionBaseWindows" value="32.0"/>
  <PARAM id="lfo1Shape" value="0.9248436093330383"/>
  <PARAM id="lfo1Rate" value="0.3400000035762787"/>
  <PARAM id="lfo1Sync" value="0.0"/>
  <PARAM id="lfo1Depth" value="-0.2574170231819153"/>
  <PARAM id="lfo2Shape" value="0.0"/>
  <PARAM id="lfo2Rate" value="0.1834478676319122"/>
  <PARAM id="lfo2Sync" value="0.0"/>
  <PARAM id="lfo2Depth" value="0.5"/>
  <PARAM id="lfo3Shape" value="0.0"/>
  <PARAM id="lfo3Rate" value="0.449999988079071"/>
  <PARAM id="lfo3Sync" value="0.0"/>
  <PARAM id="lfo3Depth" value="0.5"/>
  <PARAM id="lfo4Shape" value="0.0"/>
  <PARAM id="lfo4Rate" value="0.449999988079071"/>
  <PARAM id="lfo4Sync" value="0.0"/>
  <PARAM id="lfo4Depth" value="0.5"/>
  <PARAM id="lfo1Uni" value="1.0"/>
  <PARAM id="lfo2Uni" value="0.0"/>
  <PARAM id="lfo3Uni" value="0.0"/>
  <PARAM id="lfo4Uni" value="0.0"/>
</Parameters>
)patch";
} // namespace factorypatches
