// Opening the page in the person's browser without the access token on any
// command line: the browser is given a file URL to a start page, readable by
// this user alone, that sends it on to the address with the token.
#pragma once
#include <filesystem>
#include <mutex>
#include <string>

namespace qw::editor {

class StartPage {
public:
    StartPage() = default;
    ~StartPage() { Remove(); }
    StartPage(const StartPage&) = delete;
    StartPage& operator=(const StartPage&) = delete;

    // Writes the page (0600, in a new 0700 directory under the temporary
    // directory) that leads to url; false with error.
    bool Make(const std::string& url, std::string& error);
    // The page's file URL.
    std::string FileUrl() const { return "file://" + file_.string(); }
    // Any thread: removes the page and its directory (once the token has
    // been used, and at the end).
    void Remove();

private:
    std::mutex mutex_;
    std::filesystem::path dir_, file_;
};

// Starts xdg-open on url, its output thrown away; says on standard error
// when it cannot.
void OpenBrowser(const std::string& url);

}  // namespace qw::editor
