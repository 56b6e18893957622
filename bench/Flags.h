#pragma once
// Our own --name=value flags: taken off the command line before Google
// Benchmark sees the rest, or, for the probes, read up to the command they
// start.

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

inline std::string takeFlag(int& argc, char** argv, std::string_view name, std::string fallback)
{
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            std::string value = argv[i] + prefix.size();
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            return value;
        }
    }
    return fallback;
}

// A probe's command line: known --name=value flags, then the command to run,
// after "--" or from the first argument that is not a known flag.
struct ProbeCommandLine {
    std::map<std::string, std::string, std::less<>> flags;
    int command = 1; // where the command starts in argv; argc if there is none

    std::string text(std::string_view name, std::string fallback) const
    {
        const auto found = flags.find(name);
        return found == flags.end() ? fallback : found->second;
    }
    double number(std::string_view name, double fallback) const
    {
        const auto found = flags.find(name);
        return found == flags.end() ? fallback : std::atof(found->second.c_str());
    }
};

inline ProbeCommandLine probeCommandLine(int argc, char** argv, std::initializer_list<std::string_view> known)
{
    ProbeCommandLine line;
    for (; line.command < argc; ++line.command) {
        const std::string_view arg = argv[line.command];
        if (arg == "--") {
            ++line.command;
            break;
        }
        const auto equals = arg.find('=');
        if (!arg.starts_with("--") || equals == std::string_view::npos)
            break;
        const std::string_view name = arg.substr(2, equals - 2);
        bool isKnown = false;
        for (const std::string_view k : known)
            isKnown = isKnown || k == name;
        if (!isKnown)
            break;
        line.flags[std::string(name)] = std::string(arg.substr(equals + 1));
    }
    return line;
}
