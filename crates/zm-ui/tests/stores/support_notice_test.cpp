/*
 * Checks the notice shown after a support contact is copied: its wording for each contact and its
 * life on the virtual clock. The fixture sets the contacts on the context, show_copied_notice puts
 * a notice into the overlay store, and the tests read it from there after settling.
 */
#include "modals/support.h"
#include "store_fixture.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using modals::support::Contact;

class SupportNoticeTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        app().set_support_contacts({"@help_desk", "help.desk"});
    }
    const std::optional<state::overlay::Notice>& notice() { return stores().overlay->notice(); }
};

TEST_F(SupportNoticeTest, TheNoticeNamesWhatWasCopied) {
    struct Case {
        Contact contact;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {Contact::Discord, "Скопировано: help.desk",
         "Откройте Discord → Добавить друга → вставьте имя → добавьте и напишите сообщение"},
        {Contact::Telegram, "Скопировано: @help_desk",
         "Откройте Telegram → поиск → вставьте @help_desk → напишите сообщение"},
    };
    // The notice is not dismissed between cases, so the second one also replaces a notice still on
    // show.
    for (const auto& c : cases) {
        modals::support::show_copied_notice(c.contact, app());
        settle();
        ASSERT_TRUE(notice());
        EXPECT_EQ(notice()->title, c.title);
        EXPECT_EQ(notice()->text, c.text);
    }
}

// The steps add up to 10 + 4989 = 4999 ms visible, 5000 ms hidden, 5299 ms still present while
// fading, 5300 ms gone.
TEST_F(SupportNoticeTest, TheNoticeHidesAfterFiveSecondsAndGoesAfterItsFade) {
    modals::support::show_copied_notice(Contact::Telegram, app());
    settle();
    advance(10ms);
    ASSERT_TRUE(notice());
    EXPECT_TRUE(notice()->visible);
    advance(4989ms);
    EXPECT_TRUE(notice()->visible);
    advance(1ms);
    ASSERT_TRUE(notice());
    EXPECT_FALSE(notice()->visible) << "hidden at 5 s";
    advance(299ms);
    EXPECT_TRUE(notice());
    advance(1ms);
    EXPECT_FALSE(notice()) << "gone 300 ms later";
}

}  // namespace
}  // namespace zm_ui::testing
