// Runs a fuzz target without libFuzzer, so the targets run on every build and every compiler:
// each seed file once, then a fixed number of inputs made from the seeds by a seeded random
// mutator (byte flips, inserts, cuts, repeats, splices of two seeds and the seeds' own tokens),
// under whatever sanitizers the build has. The same seed makes the same inputs, so a failure
// can be run again; the input that failed is written to the working folder first.
//
//   fuzz_chat_template [--runs=N] [--seed=S] [--max-length=L] <seed file or folder>...

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::string;

std::vector<Bytes> readSeeds(const std::vector<std::filesystem::path>& paths)
{
    std::vector<Bytes> seeds;
    auto read = [&](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const auto& path : paths) {
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end()); // the same order on every machine
            for (const auto& file : files) read(file);
        } else {
            read(path);
        }
    }
    return seeds;
}

// The seeds' runs of letters and punctuation, which mutations put back in other places: they
// reach deeper than random bytes ("{%", "endfor", "eos_token_id").
std::vector<Bytes> tokensOf(const std::vector<Bytes>& seeds)
{
    std::vector<Bytes> tokens;
    for (const auto& seed : seeds) {
        Bytes token;
        for (char c : seed) {
            const bool word = std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            if (word && !token.empty() && !std::isalnum(static_cast<unsigned char>(token.back())) && token.back() != '_') {
                tokens.push_back(token);
                token.clear();
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!token.empty()) tokens.push_back(token);
                token.clear();
            } else {
                token += c;
            }
        }
        if (!token.empty()) tokens.push_back(token);
    }
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<Bytes>& seeds, std::size_t maxLength)
        : random_(seed), seeds_(seeds), tokens_(tokensOf(seeds)), maxLength_(maxLength)
    {
    }

    Bytes next()
    {
        Bytes input = seeds_.empty() ? Bytes() : seeds_[pick(seeds_.size())];
        const std::size_t steps = 1 + pick(8);
        for (std::size_t i = 0; i < steps; ++i) mutate(input);
        if (input.size() > maxLength_) input.resize(maxLength_);
        return input;
    }

private:
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    void mutate(Bytes& input)
    {
        const std::size_t at = pick(input.size() + 1);
        switch (pick(8)) {
        case 0: // flip a bit
            if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1: // a random byte
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(pick(256)));
            break;
        case 2: { // cut a stretch
            const std::size_t length = std::min(input.size() - std::min(at, input.size()), 1 + pick(64));
            input.erase(std::min(at, input.size()), length);
            break;
        }
        case 3: { // repeat a stretch many times (deep nesting, long runs)
            if (input.empty()) break;
            const std::size_t from = pick(input.size());
            const Bytes stretch = input.substr(from, 1 + pick(16));
            Bytes repeated;
            for (std::size_t n = 1 + pick(2000); n > 0 && repeated.size() < maxLength_; --n) repeated += stretch;
            input.insert(std::min(at, input.size()), repeated);
            break;
        }
        case 4: // splice in a piece of another seed
            if (!seeds_.empty()) {
                const Bytes& other = seeds_[pick(seeds_.size())];
                const std::size_t from = pick(other.size() + 1);
                input.insert(std::min(at, input.size()), other.substr(std::min(from, other.size()), 1 + pick(256)));
            }
            break;
        case 5: // a token of the seeds
        case 6:
            if (!tokens_.empty()) input.insert(std::min(at, input.size()), tokens_[pick(tokens_.size())]);
            break;
        default: { // an interesting number
            static const char* numbers[] = {"0", "-1", "1e308", "-0", "4294967296", "9223372036854775807",
                                            "18446744073709551616", "0.5", "NaN", "\"\"", "null", "[]", "{}"};
            input.insert(std::min(at, input.size()), numbers[pick(std::size(numbers))]);
            break;
        }
        }
    }

    std::mt19937_64 random_;
    const std::vector<Bytes>& seeds_;
    std::vector<Bytes> tokens_;
    std::size_t maxLength_;
};

bool option(std::string_view arg, std::string_view name, std::uint64_t& value)
{
    if (!arg.starts_with(name)) return false;
    value = std::stoull(std::string(arg.substr(name.size())));
    return true;
}

void run(const Bytes& input)
{
    // Kept until the input has passed: a crash leaves the input behind.
    {
        std::ofstream out("fuzz-input-in-progress", std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t runs = 2000, seed = 1, maxLength = 64 * 1024;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (option(arg, "--runs=", runs) || option(arg, "--seed=", seed) || option(arg, "--max-length=", maxLength))
            continue;
        paths.emplace_back(arg);
    }
    const auto seeds = readSeeds(paths);
    if (seeds.empty()) {
        std::cerr << "no seeds: give seed files or folders\n";
        return 2;
    }
    for (const auto& input : seeds) run(input);
    Mutator mutator(seed, seeds, maxLength);
    for (std::uint64_t i = 0; i < runs; ++i) run(mutator.next());
    std::filesystem::remove("fuzz-input-in-progress");
    std::cout << seeds.size() << " seeds and " << runs << " mutated inputs passed (seed " << seed << ")\n";
    return 0;
}
