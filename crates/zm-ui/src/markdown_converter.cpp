/*
 * Converts Markdown to display blocks on a single worker thread and hands the result back through
 * the poster. Each request is numbered and recorded as its owner's newest; the posted step
 * compares numbers and drops a result that a later request for the same owner has overtaken. It
 * holds the records weakly, so a result that arrives after the converter is gone is dropped as
 * well.
 */
#include "zm_ui/markdown_converter.h"

#include <unordered_map>
#include <utility>

#include "zm_log/logger.h"
#include "zm_logic/markdown.h"

namespace zm_ui {

// The newest request of each owner (interface thread only).
struct MarkdownConverter::Latest {
    std::unordered_map<std::string, std::uint64_t> generation;
    // One counter serves all owners, so a number is not reused after its owner's entry has been
    // erased.
    std::uint64_t next = 0;
};

namespace {

struct ConvertJob {
    std::string owner;
    std::uint64_t generation = 0;
    std::string markdown;
    MdConvertOptions options;
    zm_rt::UniqueFunction<void(MdBlocks)> done;
};

}  // namespace

// Cuts on a UTF-8 character boundary. With a limit of 2, "a" followed by a two-byte letter is cut
// back to "a". The line break and ellipsis are added after the cut, so the result can exceed
// max_bytes by up to 4 bytes.
std::string cap_markdown(std::string text, std::size_t max_bytes, bool& cut) {
    cut = text.size() > max_bytes;
    if (!cut) return text;
    std::size_t end = max_bytes;
    // Back over continuation bytes to the start of the character cut in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += "\n\xE2\x80\xA6";
    return text;
}

MarkdownConverter::MarkdownConverter(zm_rt::Poster poster)
    : latest_(std::make_shared<Latest>()), poster_(std::move(poster)) {
    pool_.setMaxThreadCount(1);
    pool_.setStackSize(kStackBytes);
    pool_.setObjectName("zm-markdown");
}

MarkdownConverter::~MarkdownConverter() {
    pool_.waitForDone();
}

void MarkdownConverter::wait_for_idle() {
    pool_.waitForDone();
}

void MarkdownConverter::convert(std::string owner, std::string markdown, MdConvertOptions options,
                                zm_rt::UniqueFunction<void(MdBlocks)> done) {
    const std::uint64_t generation = ++latest_->next;
    latest_->generation[owner] = generation;
    auto job = std::make_shared<ConvertJob>(ConvertJob{
        std::move(owner), generation, std::move(markdown), std::move(options), std::move(done)});
    pool_.start([job, poster = poster_, latest = std::weak_ptr<Latest>(latest_)] {
        bool cut = false;
        const std::size_t original = job->markdown.size();
        std::string text = cap_markdown(std::move(job->markdown), kMaxTextBytes, cut);
        if (cut) {
            zm_log::warn("[UI] Markdown text of {} bytes cut to {} bytes", original, kMaxTextBytes);
        }
        std::string html = zm_logic::markdown::markdown_to_html(text);
        if (job->options.html_step) html = job->options.html_step(std::move(html));
        MdBlocks blocks = zm_logic::markdown::html_to_blocks(html);
        poster([job, latest, blocks = std::move(blocks)]() mutable {
            const auto alive = latest.lock();
            if (!alive) return;
            const auto it = alive->generation.find(job->owner);
            if (it == alive->generation.end() || it->second != job->generation) return;
            // Erased before the callback runs, so a new convert for the same owner made inside
            // done keeps its own entry.
            alive->generation.erase(it);
            job->done(std::move(blocks));
        });
    });
}

}  // namespace zm_ui
