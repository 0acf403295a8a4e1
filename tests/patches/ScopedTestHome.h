// SPDX-License-Identifier: GPL-3.0-or-later
// Each test gets a home folder of its own below the process's temporary home, so that
// tests run in parallel never share patch or sample folders. Restores the old home after.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

class ScopedTestHome
{
public:
    ScopedTestHome()
        : previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          previousConfig (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})),
          previousData (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
    {
        const auto base = previousHome.isNotEmpty() ? juce::File (previousHome) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        home = base.getChildFile ("home-" + juce::Uuid().toString());
        home.getChildFile (".config").createDirectory();
        home.getChildFile (".local/share").createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome()
    {
        restore ("HOME", previousHome);
        restore ("XDG_CONFIG_HOME", previousConfig);
        restore ("XDG_DATA_HOME", previousData);
        home.deleteRecursively();
    }

    // A fresh folder below this home, for files a test makes outside the product's folders.
    juce::File scratch (const juce::String& name) const
    {
        auto f = home.getChildFile (name);
        f.createDirectory();
        return f;
    }

    juce::File home;

private:
    static void restore (const char* name, const juce::String& value)
    {
        if (value.isEmpty())
            unsetenv (name);
        else
            setenv (name, value.toRawUTF8(), 1);
    }

    juce::String previousHome, previousConfig, previousData;
};
