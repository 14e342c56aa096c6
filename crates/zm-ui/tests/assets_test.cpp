/*
 * Checks the embedded files against a hand-kept table: their names, order, digests, lookup rules
 * and whether each kind of file can be used. The tests walk kTable and pick entries by kind, so a
 * new asset must be listed there to be covered. The font tests also read the captured log, which
 * they clear first and then synchronise with a marker line. The image tests save contact sheets to
 * the artifact directory for viewing by eye.
 */
#include "zm_ui/assets.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "zm_log/logger.h"
#include "zm_test/log_capture.h"
#include "zm_ui/assets_fonts.h"

namespace zm_ui::assets {
namespace {

using namespace std::chrono_literals;

// Selects which checks apply: only Png and Svg entries are decoded in the table-driven tests, and
// Text, Font and Mp3 leave the size fields at zero.
enum class Kind { Text, Font, Png, Svg, Mp3 };

struct Expected {
    std::string_view path;
    Kind kind;
    int width = 0;  // PNG pixels or SVG width attribute
    int height = 0;
    bool alpha = true;  // PNG only
};

// Must stay in byte order, because the first test compares it with paths() element by element. A
// hyphen sorts before a dot, so x-thick.svg precedes x.svg, and capitals come before small
// letters, so OFL.txt precedes the Onest files.
constexpr Expected kTable[] = {
    {"fonts/OFL.txt", Kind::Text},
    {"fonts/Onest-Bold.ttf", Kind::Font},
    {"fonts/Onest-Medium.ttf", Kind::Font},
    {"fonts/Onest-Regular.ttf", Kind::Font},
    {"fonts/Onest-SemiBold.ttf", Kind::Font},
    {"fx/glow-main.png", Kind::Png, 888, 888},
    {"fx/glow-splash.png", Kind::Png, 528, 528},
    {"fx/logo-full-glow-hover.png", Kind::Png, 658, 280},
    {"fx/logo-full-glow.png", Kind::Png, 658, 280},
    {"fx/logo-glow-splash.png", Kind::Png, 416, 416},
    {"fx/status-halo.png", Kind::Png, 80, 80},
    {"fx/tint-main.png", Kind::Png, 1000, 700, false},
    {"fx/tint-splash.png", Kind::Png, 400, 500, false},
    {"icons/box.svg", Kind::Svg, 24, 24},
    {"icons/check.svg", Kind::Svg, 18, 18},
    {"icons/chevron-down.svg", Kind::Svg, 12, 8},
    {"icons/chevron-left.svg", Kind::Svg, 16, 16},
    {"icons/chevron-up.svg", Kind::Svg, 16, 16},
    {"icons/close-12.svg", Kind::Svg, 12, 12},
    {"icons/discord.svg", Kind::Svg, 16, 16},
    {"icons/file-text-empty.svg", Kind::Svg, 48, 48},
    {"icons/file-text.svg", Kind::Svg, 18, 18},
    {"icons/folder.svg", Kind::Svg, 18, 18},
    {"icons/layers.svg", Kind::Svg, 18, 18},
    {"icons/logout.svg", Kind::Svg, 16, 16},
    {"icons/message-square.svg", Kind::Svg, 18, 18},
    {"icons/minimize.svg", Kind::Svg, 12, 12},
    {"icons/play.svg", Kind::Svg, 20, 20},
    {"icons/plus.svg", Kind::Svg, 18, 18},
    {"icons/rotate-ccw.svg", Kind::Svg, 16, 16},
    {"icons/settings.svg", Kind::Svg, 18, 18},
    {"icons/sparkles.svg", Kind::Svg, 18, 18},
    {"icons/spinner.svg", Kind::Svg, 18, 18},
    {"icons/telegram.svg", Kind::Svg, 16, 16},
    {"icons/trash.svg", Kind::Svg, 18, 18},
    {"icons/wifi-off.svg", Kind::Svg, 16, 16},
    {"icons/wiki.svg", Kind::Svg, 16, 16},
    {"icons/wrench.svg", Kind::Svg, 16, 16},
    {"icons/x-thick.svg", Kind::Svg, 18, 18},
    {"icons/x.svg", Kind::Svg, 20, 20},
    {"images/logo-full.png", Kind::Png, 1000, 241},
    {"images/logo.png", Kind::Png, 673, 750},
    {"images/mojang.svg", Kind::Svg, 1280, 1280},
    {"sounds/click.mp3", Kind::Mp3},
    {"sounds/redirect.mp3", Kind::Mp3},
    {"sounds/start.mp3", Kind::Mp3},
};

// fromRawData does not copy: the array points into the file's own bytes and must not outlive them.
QByteArray bytes_of(const EmbeddedFile& file) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(file.data.data()),
                                   static_cast<qsizetype>(file.data.size()));
}

// An unknown path gives an empty array, which then fails to decode in the caller's check.
QByteArray bytes_of(std::string_view path) {
    const auto file = get(path);
    return file ? bytes_of(*file) : QByteArray();
}

// The highest alpha of any pixel, from 0 for a fully transparent or empty image to 255. Converting
// to ARGB32 first is what allows a row to be read as QRgb values.
int max_alpha(const QImage& image) {
    const auto argb = image.convertToFormat(QImage::Format_ARGB32);
    int top = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) top = std::max(top, qAlpha(row[x]));
    }
    return top;
}

QString artifact_path(const char* name) {
    // Creates the directory with its parents if needed, since QImage::save does not do so.
    QDir().mkpath(ZM_UI_ARTIFACT_DIR);
    return QString(ZM_UI_ARTIFACT_DIR) + "/" + name;
}

// Logs a marker and waits for it, so every line logged before it has arrived.
std::vector<std::string> lines_until_marker() {
    // The number makes every marker new, so one left over from an earlier call cannot end the wait
    // too soon.
    static int counter = 0;
    const auto marker = "[Test] assets marker " + std::to_string(++counter);
    zm_log::warn("{}", marker);
    zm_test::LogCapture::instance().wait_for(marker, 1, 5s);
    return zm_test::LogCapture::instance().lines();
}

// Counts lines, not occurrences: a line holding the needle twice counts once.
std::size_t count_containing(const std::vector<std::string>& lines, std::string_view needle) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(needle) != std::string::npos;
    }));
}

TEST(EmbeddedAssetsTest, TableHoldsExactlyTheListedFilesInOrderWithTheirDigests) {
    std::vector<std::string_view> expected;
    for (const auto& entry : kTable) expected.push_back(entry.path);
    const auto listed = paths();
    // Comparing whole vectors catches a missing, extra or misplaced file at once.
    EXPECT_EQ(std::vector<std::string_view>(listed.begin(), listed.end()), expected);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    for (const auto& entry : kTable) {
        const auto file = get(entry.path);
        // ASSERT ends the test here, because the checks below dereference the file.
        ASSERT_TRUE(file) << entry.path;
        EXPECT_EQ(file->path, entry.path);
        EXPECT_FALSE(file->data.empty()) << entry.path;
        ASSERT_TRUE(file->modified && file->created) << entry.path;
        EXPECT_EQ(*file->modified, *file->created) << entry.path;
        // The digest is computed anew from the embedded bytes and compared with the stored 32
        // bytes of SHA-256.
        const auto digest = QCryptographicHash::hash(bytes_of(*file), QCryptographicHash::Sha256);
        EXPECT_EQ(digest, QByteArray(reinterpret_cast<const char*>(file->sha256.data()), 32))
            << entry.path;
    }
    EXPECT_TRUE(bytes_of("fonts/OFL.txt").contains("SIL OPEN FONT LICENSE Version 1.1"));
}

// The only leniency is the backslash. Case, a leading slash, a trailing space, a cut or lengthened
// name and a bare directory must all miss. "a" sorts before the first entry and "zzz" after the
// last, which covers both ends of an ordered search.
TEST(EmbeddedAssetsTest, LookupReadsBackslashesAsSlashesAndNothingElse) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"fx/tint-main.png", "fx/tint-main.png"},
        {"fx\\tint-main.png", "fx/tint-main.png"},
        {"icons\\x.svg", "icons/x.svg"},
        {"FX/tint-main.png", std::nullopt},
        {"fx/Tint-main.png", std::nullopt},
        {"", std::nullopt},
        {"icons", std::nullopt},
        {"icons/", std::nullopt},
        {"/fx/tint-main.png", std::nullopt},
        {"fx/tint-main.png ", std::nullopt},
        {"fx/tint-main", std::nullopt},
        {"sounds/start.mp3x", std::nullopt},
        {"a", std::nullopt},
        {"zzz", std::nullopt},
    };
    for (const auto& [query, expected] : cases) {
        const auto file = get(query);
        // Compares the stored path, not the query, so a backslash query must come back with
        // slashes.
        EXPECT_EQ(file ? std::optional(file->path) : std::nullopt, expected) << query;
    }
}

TEST(EmbeddedAssetsTest, LoadBorrowsTheProgramImageAndAnswersNoneForUnknownPaths) {
    const EmbeddedAssets assets;
    const auto loaded = assets.load("icons/x.svg");
    ASSERT_TRUE(loaded);
    const auto file = get("icons/x.svg");
    // Equal addresses prove that load hands out the embedded bytes themselves and not a copy.
    EXPECT_EQ(static_cast<const void*>(loaded->constData()),
              static_cast<const void*>(file->data.data()));
    EXPECT_EQ(static_cast<std::size_t>(loaded->size()), file->data.size());
    EXPECT_TRUE(assets.load("fx\\glow-main.png"));
    EXPECT_FALSE(assets.load("icons/missing.svg"));
    EXPECT_FALSE(assets.load(""));
}

TEST(EmbeddedAssetsTest, ListKeepsPathsThatStartWithThePrefixByteForByte) {
    const EmbeddedAssets assets;
    QStringList icons;
    for (const auto& entry : kTable) {
        // Passing data() without a length works because the table's views cover whole string
        // literals, which end in a null character.
        if (entry.path.starts_with("icons/")) icons << QString::fromUtf8(entry.path.data());
    }
    // A fixed count beside the filter; adding or removing an icon means changing it too.
    ASSERT_EQ(icons.size(), 27);
    EXPECT_EQ(icons.front(), "icons/box.svg");
    EXPECT_EQ(icons.back(), "icons/x.svg");

    // Prefixes are compared literally, unlike lookups: "fx\" finds nothing although get accepts a
    // backslash. A prefix need not end at a slash, so "icons/x" finds two files, and a full path
    // finds itself.
    const std::pair<std::string_view, QStringList> cases[] = {
        {"fonts/",
         {"fonts/OFL.txt", "fonts/Onest-Bold.ttf", "fonts/Onest-Medium.ttf",
          "fonts/Onest-Regular.ttf", "fonts/Onest-SemiBold.ttf"}},
        {"icons/", icons},
        {"icons/x", {"icons/x-thick.svg", "icons/x.svg"}},
        {"sounds/start.mp3", {"sounds/start.mp3"}},
        {"fx\\", {}},
        {"Fonts/", {}},
        {"sounds/start.mp3/", {}},
    };
    for (const auto& [prefix, expected] : cases) {
        EXPECT_EQ(assets.list(prefix), expected) << prefix;
    }
    // Every path starts with the empty prefix, so all 46 entries come back.
    EXPECT_EQ(assets.list("").size(), static_cast<qsizetype>(std::size(kTable)));
}

TEST(EmbeddedAssetsTest, PngsDecodeAtTheirPixelSizes) {
    // Room for three rows of 300 pixels, which the table's ten PNGs fill; more rows would fall off
    // the sheet.
    QImage sheet(1200, 900, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor("#0a0a0a"));
    QPainter painter(&sheet);
    int x = 0;
    int y = 0;
    for (const auto& entry : kTable) {
        if (entry.kind != Kind::Png) continue;
        const auto image = QImage::fromData(bytes_of(entry.path), "PNG");
        ASSERT_FALSE(image.isNull()) << entry.path;
        EXPECT_EQ(image.size(), QSize(entry.width, entry.height)) << entry.path;
        EXPECT_EQ(image.hasAlphaChannel(), entry.alpha) << entry.path;
        // A glow or logo that came out fully transparent would pass unnoticed.
        if (entry.alpha) {
            EXPECT_GT(max_alpha(image), 0) << entry.path;
        }

        // Fits each picture into 280 by 280, enlarging small ones too: 1000 by 700 becomes 280 by
        // 196, and 80 by 80 becomes 280 by 280.
        const QSize shown = image.size().scaled(280, 280, Qt::KeepAspectRatio);
        // Starts a new row when the picture would cross the right edge. After four pictures x is
        // 1200, so the fifth goes to x = 0, y = 300.
        if (x + shown.width() > sheet.width()) {
            x = 0;
            y += 300;
        }
        painter.drawImage(QRect(QPoint(x, y), shown), image);
        x += shown.width() + 20;
    }
    painter.end();
    sheet.save(artifact_path("assets-images.png"));
}

TEST(EmbeddedAssetsTest, SvgsRenderAtTheirSizeWithTheirViewBoxes) {
    constexpr int kCell = 64;
    // Thirty cells, ten to a row, for the table's 28 SVGs.
    QImage sheet(kCell * 10, kCell * 3, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor("#151515"));
    QPainter painter(&sheet);
    int index = 0;
    for (const auto& entry : kTable) {
        if (entry.kind != Kind::Svg) continue;
        const auto bytes = bytes_of(entry.path);
        QSvgRenderer renderer(bytes);
        ASSERT_TRUE(renderer.isValid()) << entry.path;
        EXPECT_EQ(renderer.defaultSize(), QSize(entry.width, entry.height)) << entry.path;

        const bool icon = entry.path.starts_with("icons/");
        // These three have a view box equal to their own size. The other icons share a 24 by 24
        // box whatever their shown size, so a 16 by 16 icon is scaled down from it.
        const bool own_box = entry.path == "icons/chevron-down.svg" ||
                             entry.path == "icons/close-12.svg" ||
                             entry.path == "icons/minimize.svg";
        const QRectF box = !icon     ? QRectF(0, 0, 1280, 1280)
                           : own_box ? QRectF(0, 0, entry.width, entry.height)
                                     : QRectF(0, 0, 24, 24);
        EXPECT_EQ(renderer.viewBoxF(), box) << entry.path;
        if (icon) {
            // Icons take their colour from this keyword; the replacement further down relies on it
            // as well.
            EXPECT_TRUE(bytes.contains("currentColor")) << entry.path;
        }

        // Drawn on its own transparent image, since the sheet's opaque background would hide an
        // icon that draws nothing.
        QImage own(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        own.fill(Qt::transparent);
        QPainter own_painter(&own);
        renderer.render(&own_painter);
        own_painter.end();
        EXPECT_GT(max_alpha(own), 0) << entry.path;

        // The sheet shows every icon four times its size in the interface's text colour.
        QByteArray tinted = bytes;
        // replace makes its own copy of the bytes, so the embedded file stays unchanged.
        tinted.replace("currentColor", "#fafafa");
        QSvgRenderer shown(tinted);
        // Fits into 48 by 48, which leaves a margin of 8 in the 64-pixel cell: a 12 by 8 icon is
        // drawn at 48 by 32. Index 13 lands in column 3 of row 1, at (200, 72).
        const QSizeF size = QSizeF(entry.width, entry.height).scaled(48, 48, Qt::KeepAspectRatio);
        shown.render(&painter,
                     QRectF(QPointF((index % 10) * kCell + 8, (index / 10) * kCell + 8), size));
        ++index;
    }
    painter.end();
    sheet.save(artifact_path("assets-icons.png"));
}

TEST(EmbeddedAssetsTest, FontsRegisterAndTheInterfaceFamilyResolvesToThem) {
    zm_test::LogCapture::instance().clear();
    EXPECT_EQ(register_fonts(), 4);
    // Both font error messages contain these words, so a count of zero means neither was logged.
    EXPECT_EQ(count_containing(lines_until_marker(), "Onest fonts"), 0u);

    const std::pair<QFont::Weight, const char*> faces[] = {
        {QFont::Normal, "Regular"},
        {QFont::Medium, "Medium"},
        {QFont::DemiBold, "SemiBold"},
        {QFont::Bold, "Bold"},
    };
    for (const auto& [weight, style] : faces) {
        QFont font(QString::fromUtf8(kInterfaceFamily.data(), kInterfaceFamily.size()));
        font.setWeight(weight);
        font.setPixelSize(14);
        // QFontInfo describes the font Qt actually matched, not the one asked for, so a fallback
        // to another family or weight shows up here.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "Manrope") << style;
        EXPECT_EQ(info.styleName(), style);
        EXPECT_EQ(info.weight(), weight) << style;
    }
}

TEST(EmbeddedAssetsTest, FontProblemsAreLoggedAndTheRestStillRegister) {
    const QByteArray junk("this is not a font");
    // One scenario: paths the lookup denies, paths whose content is replaced by junk, the number
    // of faces that should still register, and the log lines expected.
    struct Case {
        std::set<std::string_view> missing;
        std::set<std::string_view> broken;
        int registered;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {{"fonts/Onest-Medium.ttf", "fonts/Onest-SemiBold.ttf"},
         {},
         2,
         {"[ERROR] [UI] Onest fonts missing from assets (2 of 4)"}},
        {{"fonts/Onest-Regular.ttf", "fonts/Onest-Medium.ttf", "fonts/Onest-SemiBold.ttf",
          "fonts/Onest-Bold.ttf"},
         {},
         0,
         {"[ERROR] [UI] Onest fonts missing from assets (0 of 4)"}},
        {{},
         {"fonts/Onest-Bold.ttf"},
         3,
         {"[ERROR] [UI] Failed to register Onest fonts: not a usable font: fonts/Onest-Bold.ttf"}},
    };
    for (const auto& c : cases) {
        zm_test::LogCapture::instance().clear();
        // Passes everything through to the real table except the faces named in the case, so the
        // remaining ones register from their true bytes.
        const FileLookup lookup = [&](std::string_view path) -> std::optional<EmbeddedFile> {
            if (c.missing.contains(path)) return std::nullopt;
            auto file = get(path);
            if (file && c.broken.contains(path)) {
                // The span borrows from junk, which is declared outside the loop and outlives
                // every lookup.
                file->data = std::as_bytes(std::span(junk.constData(), junk.size()));
            }
            return file;
        };
        EXPECT_EQ(register_fonts(lookup), c.registered);
        const auto lines = lines_until_marker();
        // Each expected line must appear exactly once, and the total of "[UI] " lines must equal
        // their number, so an additional message fails the case as well. The marker line starts
        // with "[Test]" and is not counted.
        for (const auto& expected : c.logged) EXPECT_EQ(count_containing(lines, expected), 1u);
        EXPECT_EQ(count_containing(lines, "[UI] "), c.logged.size());
    }
}

}  // namespace
}  // namespace zm_ui::assets
