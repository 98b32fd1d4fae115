// windowtext_tool <title start>: prints every visible top-level window whose
// title begins with the given text, and the visible controls inside it with
// their class and id, one a line, in UTF-8, each text in brackets so that
// blanks at its ends show, its line breaks written \r and \n and its
// backslashes doubled:
//   window [Ostrel 1.3 Setup]
//   Static 1006 [Welcome to ...]
//   Button 1203 [Start Ostrel at log-in] checked
// A check box ends its line with "checked" or "unchecked". Exits 0 when a
// window was found, 1 otherwise. For the installer checks, which read the
// pages of setup.exe under Wine.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

std::wstring textOf(HWND window)
{
    // Asked, not read: the window belongs to another process.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return {};
    return std::wstring(buffer.data(), copied);
}

// One line of output: the breaks inside a text written out.
std::wstring oneLine(const std::wstring& text)
{
    std::wstring line;
    for (const wchar_t c : text) {
        if (c == L'\\')
            line += L"\\\\";
        else if (c == L'\r')
            line += L"\\r";
        else if (c == L'\n')
            line += L"\\n";
        else
            line += c;
    }
    return line;
}

void printUtf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

BOOL CALLBACK printControl(HWND control, LPARAM)
{
    if (!IsWindowVisible(control))
        return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(control, name, 64);
    std::wstring line =
        std::wstring(name) + L' ' + std::to_wstring(GetDlgCtrlID(control)) + L" [" + oneLine(textOf(control)) + L"]";
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (_wcsicmp(name, L"Button") == 0 && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)) {
        DWORD_PTR state = 0;
        SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        line += state == BST_CHECKED ? L" checked" : L" unchecked";
    }
    printUtf8(line + L"\n");
    return TRUE;
}

struct Search {
    const wchar_t* start;
    int found = 0;
};

BOOL CALLBACK printWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(window))
        return TRUE;
    const std::wstring title = textOf(window);
    if (title.compare(0, std::wcslen(search->start), search->start) != 0)
        return TRUE;
    ++search->found;
    printUtf8(L"window [" + oneLine(title) + L"]\n");
    EnumChildWindows(window, printControl, 0);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: windowtext_tool <title start>\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    Search search{argv[1]};
    EnumWindows(printWindow, reinterpret_cast<LPARAM>(&search));
    std::fflush(stdout);
    return search.found > 0 ? 0 : 1;
}
