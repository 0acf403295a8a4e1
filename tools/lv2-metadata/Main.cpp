// SPDX-License-Identifier: GPL-3.0-or-later
// quill-lv2-metadata DSP_TTL VERSION: mends the LV2 description in place (see Lv2Metadata.h).
#include "Lv2Metadata.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: quill-lv2-metadata DSP_TTL VERSION\n";
        return 2;
    }

    const std::string path = argv[1];
    std::stringstream text;
    {
        std::ifstream in (path);
        if (! in)
        {
            std::cerr << "quill-lv2-metadata: cannot read " << path << "\n";
            return 1;
        }
        text << in.rdbuf();
    }

    const auto mended = mendLv2Description (text.str(), argv[2]);
    if (mended == text.str())
        return 0;

    // Written beside the file and renamed over it, so that no reader sees half a file.
    const auto temp = path + ".part";
    {
        std::ofstream out (temp, std::ios::trunc);
        out << mended;
        if (! out)
        {
            std::cerr << "quill-lv2-metadata: cannot write " << temp << "\n";
            return 1;
        }
    }
    if (std::rename (temp.c_str(), path.c_str()) != 0)
    {
        std::cerr << "quill-lv2-metadata: cannot replace " << path << "\n";
        return 1;
    }
    return 0;
}
