#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace vellumo::bench {

// Arguments of the form key=value, or bare flags.
class BenchArguments {
public:
    // False, after printing `usage`, for a key not in `keys`.
    bool parse(int argc, char** argv, const std::vector<std::string>& keys, const char* usage)
    {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto eq = arg.find('=');
            const std::string key = arg.substr(0, eq);
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
                return false;
            }
            values_[key] = eq == std::string::npos ? "" : arg.substr(eq + 1);
        }
        return true;
    }
    bool has(const std::string& key) const { return values_.count(key) != 0; }
    // The number given for `key`, at least `least`; `fallback` when absent.
    int number(const std::string& key, int fallback, int least = 1) const
    {
        const auto it = values_.find(key);
        return it == values_.end() ? fallback : std::max(least, std::atoi(it->second.c_str()));
    }
    std::string text(const std::string& key, const std::string& fallback) const
    {
        const auto it = values_.find(key);
        return it == values_.end() ? fallback : it->second;
    }

    // A comma-separated list given for `key`; `fallback` when absent.
    std::vector<std::string> list(const std::string& key, const std::vector<std::string>& fallback) const
    {
        const auto it = values_.find(key);
        if (it == values_.end())
            return fallback;
        std::vector<std::string> items;
        size_t from = 0;
        for (size_t comma; (comma = it->second.find(',', from)) != std::string::npos; from = comma + 1)
            items.push_back(it->second.substr(from, comma - from));
        items.push_back(it->second.substr(from));
        return items;
    }
    double real(const std::string& key, double fallback, double least) const
    {
        const auto it = values_.find(key);
        return it == values_.end() ? fallback : std::max(least, std::atof(it->second.c_str()));
    }

private:
    std::map<std::string, std::string> values_;
};

} // namespace vellumo::bench
