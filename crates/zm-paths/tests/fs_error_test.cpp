/*
 * Compares the complete text shown for file errors and for a missing home directory. The cases
 * cover errors made from an errno number as well as errors that have only a kind and a
 * description.
 */
#include "zm_paths/fs_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zm_paths {
namespace {

// One row of the table: `name` is printed on failure, and `source` is the only input that varies.
struct DisplayCase {
    const char* name;
    SysError source;
    std::string expected;
};

TEST(FsErrorTest, DisplaysErrnoStyleText) {
    // Fetched at run time, so the EISDIR row checks how the message is put together and not the
    // system's wording.
    const std::string is_dir_text = SysError::from_errno(EISDIR).text();
    // Number 1 gives EPERM, while a permission kind without a number gives EACCES. EISDIR has no
    // code of its own, so it appears as EIO followed by the system text.
    const DisplayCase cases[] = {
        {"numbered not found", SysError::from_errno(ENOENT),
         "ENOENT: no such file or directory, open '/x/a.json'"},
        {"number 1 is EPERM", SysError::from_errno(EPERM),
         "EPERM: operation not permitted, open '/x/a.json'"},
        {"kind-only permission is EACCES", SysError::of_kind(ErrorKind::PermissionDenied, "denied"),
         "EACCES: permission denied, open '/x/a.json'"},
        {"directory not empty", SysError::from_errno(ENOTEMPTY),
         "ENOTEMPTY: directory not empty, open '/x/a.json'"},
        {"busy", SysError::from_errno(EBUSY), "EBUSY: resource busy or locked, open '/x/a.json'"},
        {"full disk", SysError::from_errno(ENOSPC),
         "ENOSPC: no space left on device, open '/x/a.json'"},
        {"exists", SysError::from_errno(EEXIST), "EEXIST: file already exists, open '/x/a.json'"},
        {"other numbers carry the system text", SysError::from_errno(EISDIR),
         "EIO: " + is_dir_text + ", open '/x/a.json'"},
        {"other kinds carry their description",
         SysError::of_kind(ErrorKind::Other, "failed to write whole buffer"),
         "EIO: failed to write whole buffer, open '/x/a.json'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FsError("open", "/x/a.json", c.source).display(), c.expected) << c.name;
    }
    // The words come from the system, and text() adds the number in brackets.
    EXPECT_EQ(is_dir_text, "Is a directory (os error 21)");
}

TEST(FsErrorTest, ShowsInvalidUtf8InPathAsReplacementCharacter) {
    // 0xFF cannot occur in UTF-8. The path keeps the raw byte, and only the displayed text
    // replaces it.
    FsError error("rename", std::filesystem::path("/x/\xFFname"), SysError::from_errno(ENOENT));
    EXPECT_EQ(error.display(), "ENOENT: no such file or directory, rename '/x/\xEF\xBF\xBDname'");
}

TEST(FsErrorTest, HomeDirErrorIsRussian) {
    // This message is fixed and carries no code, operation or path.
    EXPECT_EQ(HomeDirError{}.display(), "Не удалось определить каталог пользователя");
}

}  // namespace
}  // namespace zm_paths
