// Windows-side checks of the message box and the inform dialog: a second thread plays the
// user, reading the windows and pressing their buttons and keys.
#include "BoxHelper.h"
#include "OmMsgBoxWin.h"
#include "OmUtilsWin.h"
#include "WineCheck.h"

#include <windows.h>

#include <functional>
#include <thread>

namespace {

using namespace om;

// How long the user waits for a box, or for it to go: only a fault lets this run out.
constexpr unsigned kBoxMs = 60000;

// Runs show() on this thread while user() acts on the box from another, once the box is complete
// (ready, by default: a button has the focus).
int WithUser(const std::function<int()>& show, const std::function<void(const boxhelper::View&)>& user,
             const char* className = "OmMsgBox", bool (*ready)(const boxhelper::View&) = nullptr)
{
    std::thread player([&] {
        const boxhelper::View view = boxhelper::WaitForBox(className, kBoxMs, ready);
        WC_TRUE(view.window != nullptr);
        if (view.window == nullptr)
            return;
        user(view);
        WC_TRUE(boxhelper::WaitGone(view.window, kBoxMs));
    });
    const int result = show();
    player.join();
    return result;
}

void MsgBoxHeadingAndMarkup()
{
    const int result = WithUser(
        [] {
            ErrorBox(0, "Disk <B>full</B>!<P>Free\\\\tsome<T>space", "", 0, "");
            return 0;
        },
        [](const boxhelper::View& view) {
            WC_EQ(view.caption, std::string("Error"));
            WC_EQ(view.text, std::string("ERROR\r\n\r\nDisk full!\r\nFree\tsome\tspace\r\n"));
            WC_EQ(view.captions.size(), size_t(1));
            boxhelper::Click(view.buttons.at(0));
        });
    WC_EQ(result, 0);
    // A caption of the caller's own stays as written; mode 1 adds no heading.
    WithUser([] { return ShowMessage(0, "text", "Setup", 0, 0, 0, ""); },
             [](const boxhelper::View& view) {
                 WC_EQ(view.text, std::string("Setup\r\n\r\ntext\r\n"));
                 boxhelper::Click(view.buttons.at(0));
             });
    WithUser([] { return ShowMessage(1, "plain<p>text", "Setup", 0, 0, 0, ""); },
             [](const boxhelper::View& view) {
                 WC_EQ(view.caption, std::string("Setup"));
                 WC_EQ(view.text, std::string("plain\r\ntext"));
                 boxhelper::Click(view.buttons.at(0));
             });
}

void MsgBoxButtonsAndResults()
{
    // Every set: each button returns its result.
    const struct {
        unsigned style;
        std::vector<std::string> captions;
        std::vector<int> results;
    } sets[] = {
        {0, {"&OK"}, {1}},
        {1, {"&OK", "&Cancel"}, {1, 2}},
        {2, {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}},
        {3, {"&Yes", "&No", "&Cancel"}, {6, 7, 2}},
        {4, {"&Yes", "&No"}, {6, 7}},
        {5, {"&Retry", "&Cancel"}, {4, 2}},
    };
    for (const auto& set : sets) {
        for (size_t i = 0; i < set.results.size(); ++i) {
            const int result = WithUser([&] { return ShowMessage(1, "pick", "Sets", 0, set.style, 0, ""); },
                                        [&](const boxhelper::View& view) {
                                            std::vector<std::string> captions = view.captions;
                                            WC_TRUE(captions == set.captions);
                                            boxhelper::Click(view.buttons.at(i));
                                        });
            WC_EQ(result, set.results[i]);
        }
    }
}

void MsgBoxCaptionsKeysAndCloses()
{
    const std::string german = "|&OK|&Abbrechen|&Ja|&Nein|&Abbruch|&Wiederholen|&Ignorieren|";
    // Default button 1 of Yes/No/Cancel: the focus and the default look go to "&Nein".
    int result = WithUser([&] { return ShowMessage(1, "keys", "Keys", 0, 3 | 0x100, 0, german); },
                          [](const boxhelper::View& view) {
                              WC_TRUE(view.captions == (std::vector<std::string>{"&Ja", "&Nein", "&Abbrechen"}));
                              WC_EQ(view.defaultButton, 1);
                              WC_EQ(view.focused, 1);
                              boxhelper::Key(view, 'J');   // the access key of "&Ja"
                          });
    WC_EQ(result, 6);
    result = WithUser([&] { return ShowMessage(1, "keys", "Keys", 0, 3, 0, german); },
                      [](const boxhelper::View& view) {
                          WC_EQ(view.focused, 0);
                          boxhelper::Key(view, VK_RIGHT);
                          // Return goes to the button that has the focus once the box took the key.
                          const boxhelper::View moved = boxhelper::ReadWhenReady(
                              view.window, kBoxMs, [](const boxhelper::View& v) { return v.focused == 1; });
                          WC_EQ(moved.focused, 1);
                          boxhelper::Key(moved, VK_RETURN);
                      });
    WC_EQ(result, 7);
    // Escape and the Close command give 0; the time-out gives the first button.
    result = WithUser([] { return ShowMessage(1, "esc", "Keys", 0, 4, 0, ""); },
                      [](const boxhelper::View& view) { boxhelper::Key(view, VK_ESCAPE); });
    WC_EQ(result, 0);
    result = WithUser([] { return ShowMessage(1, "close", "Keys", 0, 4, 0, ""); },
                      [](const boxhelper::View& view) { boxhelper::CloseCommand(view.window); });
    WC_EQ(result, 0);
    WC_TRUE(ConfirmBox(1, "timed", "", 300, 0, ""));
    const int64_t start = ClockMs();
    WC_EQ(ShowMessage(1, "timed", "Keys", 300, 4, 0, ""), 6);
    // Milliseconds: far less than the 300 s the same number would be in seconds.
    WC_TRUE(ClockMs() - start < 60000);
    // Mode 2: the Close command does nothing, Escape still closes with 0.
    result = WithUser([] { return ShowMessage(2, "no close", "Keys", 0, 1, 0, ""); },
                      [](const boxhelper::View& view) {
                          boxhelper::CloseCommand(view.window);
                          Sleep(500);
                          WC_TRUE(IsWindow(view.window));
                          boxhelper::Key(view, VK_ESCAPE);
                      });
    WC_EQ(result, 0);
}

void MsgBoxInformDialog()
{
    WC_TRUE(!ShowInform(nullptr, "New Version", "Download", 0, 8, "", false, 300, 400, "", ""));
    bool shown = false;
    WithUser(
        [&] {
            shown = ShowInform(nullptr, "New Version", "Download", 0, 8, "", false, 300, 400, " http://127.0.0.1/x ",
                               "What is new:\r\n- more");
            return 0;
        },
        [](const boxhelper::View& view) {
            WC_EQ(view.caption, std::string("New Version"));
            WC_EQ(view.text, std::string("What is new:\r\n- more"));
            WC_TRUE(view.captions == std::vector<std::string>{"Download"});
            WC_EQ(view.focused, 0);
            PostMessageA(view.window, WM_CLOSE, 0, 0);
        },
        "OmRichEditBox");
    WC_TRUE(shown);
    WithUser(
        [&] {
            shown = ShowInform(nullptr, "Notice", "Download", 0, 8, "Arial", false, 300, 400, "", "Just text");
            return 0;
        },
        [](const boxhelper::View& view) {
            WC_EQ(view.text, std::string("Just text"));
            WC_TRUE(view.buttons.empty());
            PostMessageA(view.window, WM_CLOSE, 0, 0);
        },
        "OmRichEditBox", [](const boxhelper::View& view) { return !view.text.empty(); });
    WC_TRUE(shown);
}

} // namespace

int main(int argc, char** argv)
{
    InitUtils();
    return winecheck::Run({{"MsgBoxHeadingAndMarkup", MsgBoxHeadingAndMarkup},
                           {"MsgBoxButtonsAndResults", MsgBoxButtonsAndResults},
                           {"MsgBoxCaptionsKeysAndCloses", MsgBoxCaptionsKeysAndCloses},
                           {"MsgBoxInformDialog", MsgBoxInformDialog}},
                          argc, argv);
}
