// SPDX-License-Identifier: GPL-3.0-or-later
// Shared main for every test binary: JUCE's message manager exists for the whole run,
// and the process's home folder is the temporary one CTest hands it.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (const char* home = std::getenv ("QUILL_TEST_HOME"))
        juce::File (home).createDirectory();

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
