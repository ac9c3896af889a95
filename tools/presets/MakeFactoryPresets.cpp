// Writes the factory presets into the folder given on the command line (the repository's
// presets/ folder), in the plug-in's own preset format.
#include "FactoryPresets.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: kestrova-make-presets FOLDER\n";
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "kestrova-make-presets: " << folder.getFullPathName() << ": cannot create the folder\n";
        return 2;
    }

    for (const auto& preset : FactoryPresets::all())
    {
        const auto file = folder.getChildFile (preset.fileName);
        if (! preset.pattern.saveToFile (file))
        {
            std::cerr << "kestrova-make-presets: " << file.getFullPathName() << ": cannot be written\n";
            return 2;
        }

        std::cout << preset.fileName << ": " << preset.description << "\n";
    }

    return 0;
}
