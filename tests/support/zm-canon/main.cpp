// zm-canon: prints the canonical JSON of the document on standard input, for
// tests and scripts that sign or compare documents outside the launcher.
// Exit status 1 with the reader's error on standard error for invalid JSON.

#include <cstdio>
#include <string>

#include "zm_json/canon.h"
#include "zm_json/reader.h"

int main() {
    std::string input;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) input.append(buffer, n);
    if (std::ferror(stdin)) {
        std::fputs("zm-canon: cannot read standard input\n", stderr);
        return 1;
    }

    const auto document = zm_json::parse_bytes(input);
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().display().c_str());
        return 1;
    }
    const std::string text = zm_json::canonical_json(document->json());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
