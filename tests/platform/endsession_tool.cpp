// endsession_tool <program.exe>: tells every top-level window of the running
// processes of that name that the session ends, as Windows does at log-off:
// WM_QUERYENDSESSION, then WM_ENDSESSION with TRUE. Prints each answer.
// Exits 0 when at least one window was told and every one agreed.
// endsession_tool --list <program.exe>: prints the window classes of those
// windows, one a line, and tells them nothing.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

struct Search {
    std::vector<DWORD> pids;
    std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    for (DWORD wanted : search->pids) {
        if (pid == wanted)
            search->windows.push_back(window);
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool list = argc == 3 && std::wcscmp(argv[1], L"--list") == 0;
    if (argc != 2 && !list) {
        std::fprintf(stderr, "usage: endsession_tool [--list] <program.exe>\n");
        return 2;
    }
    const wchar_t* program = argv[argc - 1];
    Search search;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, program) == 0)
            search.pids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
    if (list) {
        for (HWND window : search.windows) {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            std::printf("%ls\n", name);
        }
        return 0;
    }
    if (search.windows.empty()) {
        std::fprintf(stderr, "endsession_tool: no window of %ls\n", program);
        return 1;
    }
    // Windows asks every window first and ends the session only when all
    // agree. Qt's own window may end the program while it is asked (Qt
    // closes the windows then): a window gone by its turn has agreed.
    bool agreed = true;
    for (HWND window : search.windows) {
        if (!IsWindow(window))
            continue;
        wchar_t before[64] = {};
        GetClassNameW(window, before, 64);
        DWORD_PTR answer = 0;
        const LRESULT sent =
            SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 20000, &answer);
        if (sent == 0 && IsWindow(window)) {
            std::printf("endsession_tool: window %p gave no answer to WM_QUERYENDSESSION\n", static_cast<void*>(window));
            agreed = false;
            continue;
        }
        std::printf("endsession_tool: window %p (%ls) answered %llu to WM_QUERYENDSESSION\n", static_cast<void*>(window),
                    before, static_cast<unsigned long long>(answer));
        agreed = agreed && (answer != 0 || !IsWindow(window));
    }
    for (HWND window : search.windows) {
        DWORD_PTR answer = 0;
        if (IsWindow(window))
            SendMessageTimeoutW(window, WM_ENDSESSION, agreed ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                20000, &answer);
    }
    std::printf("endsession_tool: told %zu windows, session %s\n", search.windows.size(), agreed ? "ends" : "goes on");
    return agreed ? 0 : 1;
}
