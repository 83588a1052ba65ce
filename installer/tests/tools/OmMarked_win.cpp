// The marked test program that a setup package starts. Arguments (any order, after the
// runtime's own): report=PATH writes what it sees there, exit=N ends with N, take deletes
// the runtime's atom (it has taken over), hold=MS has a child process keep the dialog
// window of its thread tag open that long after the program itself ended.
//   report: cmdline=, folder=, one "file=NAME SIZE FNV" line per file below its folder (FNV-1a
//   32-bit of its bytes, hexadecimal), atom=0|1
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gReport;

unsigned long Fnv(const std::string& path)
{
    uint32_t hash = 2166136261u;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return 0;
    unsigned char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        for (size_t i = 0; i < got; ++i)
            hash = (hash ^ buffer[i]) * 16777619u;
    std::fclose(in);
    return hash;
}

void ListFiles(FILE* out, const std::string& root, const std::string& relative)
{
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA((root + relative + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(out, root, relative + name + "\\");
        else
            std::fprintf(out, "file=%s%s %llu %08lx\n", relative.c_str(), name.c_str(),
                         (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow,
                         Fnv(root + relative + name));
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

std::string SwitchValue(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size(), end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string line = GetCommandLineA();
    int code = 0, hold = 0;
    bool take = false, holder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, 7, "report=") == 0)
            gReport = arg.substr(7);
        else if (arg.compare(0, 5, "exit=") == 0)
            code = std::atoi(arg.c_str() + 5);
        else if (arg == "take")
            take = true;
        else if (arg.compare(0, 5, "hold=") == 0)
            hold = std::atoi(arg.c_str() + 5);
        else if (arg == "holder")
            holder = true;
    }
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string folder = self;
    folder.erase(folder.find_last_of('\\') + 1);
    const std::string tag = SwitchValue(line, "/TH_ID=");
    const std::string atomName = "AutoUpdateAtomTokenByOmbrel" + tag;
    const ATOM atom = GlobalFindAtomA(atomName.c_str());
    if (!gReport.empty()) {
        FILE* out = std::fopen(gReport.c_str(), "w");
        if (out) {
            std::fprintf(out, "cmdline=%s\nfolder=%s\n", line.c_str(), folder.c_str());
            ListFiles(out, folder, "");
            std::fprintf(out, "atom=%d\n", atom != 0 ? 1 : 0);
            std::fclose(out);
        }
    }
    if (take && atom != 0)
        GlobalDeleteAtom(atom);
    if (hold > 0 && !holder) {
        // The window outlives this process: a child of it holds the window.
        std::string child = "\"" + std::string(self) + "\" holder hold=" + std::to_string(hold) + " /TH_ID=" + tag;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessA(nullptr, &child[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        // The child's window is there before this program ends (bounded only against a fault).
        const std::string cls = ".SDialog_Class_Name." + tag;
        for (int i = 0; i < 1200 && FindWindowA(cls.c_str(), nullptr) == nullptr; ++i)
            Sleep(50);
    }
    if (hold > 0 && holder) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        const std::string cls = ".SDialog_Class_Name." + tag;
        wc.lpszClassName = cls.c_str();
        RegisterClassA(&wc);
        CreateWindowA(cls.c_str(), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
        const DWORD until = GetTickCount() + DWORD(hold);
        MSG msg;
        while (GetTickCount() < until) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            Sleep(20);
        }
    }
    return code;
}
