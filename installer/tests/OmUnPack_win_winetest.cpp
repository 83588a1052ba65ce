// Windows-side extraction driver. The packages come from ompack; the calling script
// compares the extracted files natively.
//   ExtractTo PACKAGE FOLDER [AGENT]      extract with the default texts, force prompt off
//   SpanPrompt PACKAGE FOLDER PART SOURCE ok|cancel
//                                         a part is missing: read the disk prompt, put SOURCE
//                                         in place as PART (ok) and answer
//   WriteFailureBoxes PACKAGE FOLDER      the folder cannot be made: read both boxes
//   CodePage                              print "acp=<the ANSI code page>"
// Each prints "progress=..." and then "ok=<0|1> command=<command>", and exits 0 once the
// call returned.
#include "BoxHelper.h"
#include "OmPackage.h"
#include "OmUnPackWin.h"
#include "OmUtilsWin.h"
#include "WineCheck.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace om;

std::string Arg(int argc, char** argv, int i)
{
    return i < argc ? argv[i] : "";
}

void Extract(const std::string& package, const std::string& folder, const std::string& agent)
{
    bool ok = false;
    std::string command, progress;
    ExtractPackage(
        package, folder, agent, ok,
        [&](int kind, int, int64_t maximum, int64_t, int, const std::string&) {
            progress += kind == 0 ? " 0:" + std::to_string(maximum) : " 1";
        },
        DefaultSetting("s8"), DefaultSetting("Attention"), DefaultSetting("BtnText"), 0, false, command);
    std::printf("progress=%s\nok=%d command=%s\n", progress.c_str() + (progress.empty() ? 0 : 1), ok ? 1 : 0,
                command.c_str());
    std::fflush(stdout);
}

// Reads the next box, prints it and presses its button of that caption.
void AnswerBox(const std::string& button, const std::function<void()>& before = nullptr)
{
    const boxhelper::View view = boxhelper::WaitForBox("OmMsgBox", 60000);
    const HWND window = view.window;
    if (window == nullptr) {
        std::printf("box: none\n");
        return;
    }
    std::string text = view.text;
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = '/';
    std::printf("box: caption=%s text=%s\n", view.caption.c_str(), text.c_str());
    std::fflush(stdout);
    if (before)
        before();
    for (size_t i = 0; i < view.buttons.size(); ++i)
        if (view.captions[i] == button)
            boxhelper::Click(view.buttons[i]);
    boxhelper::WaitGone(window, 60000);
}

} // namespace

int main(int argc, char** argv)
{
    InitUtils();
    InitPackageReader();
    const std::string what = Arg(argc, argv, 1);
    if (what == "ExtractTo" && argc >= 4) {
        Extract(argv[2], argv[3], Arg(argc, argv, 4));
        return 0;
    }
    if (what == "SpanPrompt" && argc >= 7) {
        const std::string part = argv[4], source = argv[5];
        const bool answerOk = std::string(argv[6]) == "ok";
        std::thread user([&] {
            AnswerBox(answerOk ? "&OK" : "&Cancel", [&] {
                if (answerOk)
                    CopyFileA(source.c_str(), part.c_str(), FALSE);
            });
        });
        Extract(argv[2], argv[3], "");
        user.join();
        return 0;
    }
    if (what == "CodePage") {
        std::printf("acp=%u\n", GetACP());
        return 0;
    }
    if (what == "WriteFailureBoxes" && argc >= 4) {
        std::thread user([] {
            AnswerBox("&OK");
            AnswerBox("&OK");
        });
        Extract(argv[2], argv[3], "");
        user.join();
        return 0;
    }
    std::fprintf(stderr, "usage: %s ExtractTo PACKAGE FOLDER [AGENT] | SpanPrompt ... | WriteFailureBoxes ...\n",
                 argv[0]);
    return 2;
}
