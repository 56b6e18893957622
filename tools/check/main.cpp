// pikora-check: loads a story folder's content files by the program's own
// rules and says, file by file, what the program would make of them.
//
//   pikora-check [DIR]              check DIR (default: the current directory)
//   pikora-check --decode FILE OUT  decode one picture into a binary PPM (P6)
//   pikora-check --help | --version
//
// Exit status: 0 when every checked file loads, 1 otherwise, 2 for bad usage.
// The manual page (packaging/man/pikora-check.6) says the same for users.

#include "content/ContentFile.h"
#include "content/Errors.h"
#include "content/Picture.h"
#include "content/Text.h"
#include "media/Clip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every content file the program reads, in the order of the story's table:
// story/CONTENTS, the list the packaging and its tests read too.
constexpr const char* kContentFiles[] = {
#include "StoryContents.inc"
};

struct Result {
    enum Status {
        Ok,
        Failed
    } status;
    std::string text; // what was found, or the error as the user would see it
};

std::string describe(const pikora::Bitmap& bitmap, const pikora::BmpInfo& info)
{
    if (bitmap.isEmpty())
        return "empty picture";
    std::string text = std::to_string(info.width) + "x" + std::to_string(info.height) + ", "
        + std::to_string(info.bitsPerPixel) + "-bit, " + std::string(info.compression);
    if (info.topDown)
        text += ", top-down";
    return text;
}

Result checkPicture(const char* name)
{
    pikora::BmpInfo info;
    const pikora::Bitmap bitmap = pikora::loadPicture(name, &info);
    return {Result::Ok, describe(bitmap, info)};
}

Result checkText(const char* name)
{
    const std::u16string text = pikora::loadText(name);
    const auto lines = std::count(text.begin(), text.end(), u'\n') + (!text.empty() && text.back() != u'\n' ? 1 : 0);
    const auto unreadable = std::count(text.begin(), text.end(), u'\uFFFD');
    std::string found
        = std::to_string(text.size()) + " characters, " + std::to_string(lines) + (lines == 1 ? " line" : " lines");
    if (unreadable > 0)
        found += ", " + std::to_string(unreadable) + " undecodable (shown as U+FFFD)";
    return {Result::Ok, found};
}

// Opened through the voice layer exactly as the player's Open does, not played.
Result checkClip(const char* name)
{
    return {Result::Ok, pikora::describe(pikora::probeClip(name))};
}

Result check(const char* name)
{
    try {
        if (pikora::hasExtension(name, ".bmp"))
            return checkPicture(name);
        if (pikora::hasExtension(name, ".wav"))
            return checkClip(name);
        return checkText(name);
    } catch (const pikora::Exception& e) {
        return {Result::Failed, pikora::errorBoxText(e.what())};
    } catch (const std::bad_alloc&) {
        return {Result::Failed, pikora::errorBoxText(std::string(pikora::texts::OutOfMemory))};
    }
}

int checkFolder(const char* dir)
{
    if (dir && ::chdir(dir) != 0) {
        std::cerr << "pikora-check: " << dir << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    bool allLoaded = true;
    for (const char* name : kContentFiles) {
        const Result result = check(name);
        std::cout << name << "  ";
        if (result.status == Result::Ok)
            std::cout << "OK  ";
        std::cout << result.text << '\n';
        if (result.status == Result::Failed)
            allLoaded = false;
    }
    return allLoaded ? 0 : 1;
}

int decodeToPpm(const char* fileName, const char* outName)
{
    pikora::Bitmap bitmap;
    try {
        bitmap = pikora::loadPicture(fileName);
    } catch (const pikora::Exception& e) {
        std::cout << pikora::errorBoxText(e.what()) << '\n';
        return 1;
    }
    std::string ppm = "P6\n" + std::to_string(bitmap.width) + " " + std::to_string(bitmap.height) + "\n255\n";
    const std::vector<std::uint32_t> pixels = pikora::rgb32Pixels(bitmap);
    ppm.reserve(ppm.size() + pixels.size() * 3);
    for (const std::uint32_t p : pixels) {
        ppm += static_cast<char>(p >> 16);
        ppm += static_cast<char>(p >> 8);
        ppm += static_cast<char>(p);
    }
    std::ofstream out(outName, std::ios::binary | std::ios::trunc);
    out.write(ppm.data(), static_cast<std::streamsize>(ppm.size()));
    out.close();
    if (!out) {
        std::cerr << "pikora-check: cannot write " << outName << '\n';
        return 1;
    }
    return 0;
}

constexpr const char* kUsage = "usage: pikora-check [DIR]\n"
                               "       pikora-check --decode FILE OUT.ppm\n";

int usage(const char* complaint = nullptr)
{
    if (complaint)
        std::cerr << "pikora-check: " << complaint << '\n';
    std::cerr << kUsage << "Try 'pikora-check --help' for more information.\n";
    return 2;
}

int help()
{
    std::cout << kUsage
              << "Check that a story folder's content files load the way pikora loads them:\n"
                 "one line per file, OK and what was found, or the error the program would\n"
                 "show. DIR defaults to the current directory.\n"
                 "\n"
                 "  --decode FILE OUT.ppm  write one picture's decoded pixels as a binary PPM\n"
                 "  --help                 show this help and exit\n"
                 "  --version              show the version and exit\n"
                 "\n"
                 "Exit status: 0 if every file loads (or FILE is decoded), 1 if not,\n"
                 "2 for bad usage.\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string first = argc >= 2 ? argv[1] : "";
    if (first == "--decode")
        return argc == 4 ? decodeToPpm(argv[2], argv[3]) : usage("--decode takes FILE and OUT.ppm");
    if (first == "--help" || first == "-h")
        return argc == 2 ? help() : usage("too many arguments");
    if (first == "--version") {
        if (argc != 2)
            return usage("too many arguments");
        std::cout << "pikora-check " PIKORA_VERSION "\n";
        return 0;
    }
    // "--" ends the options, for a folder whose name starts with "-".
    const int dirArgument = first == "--" ? 2 : 1;
    if (argc > dirArgument + 1)
        return usage("too many arguments");
    if (dirArgument == 1 && argc == 2 && argv[1][0] == '-')
        return usage(("unknown option '" + first + "'").c_str());
    return checkFolder(argc == dirArgument + 1 ? argv[dirArgument] : nullptr);
}
