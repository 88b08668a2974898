#pragma once
// Serves the embedded front end on app://emberfold/.
#include <wx/webview.h>

namespace ef::shell {

class AppSchemeHandler : public wxWebViewHandler {
public:
    AppSchemeHandler() : wxWebViewHandler("app") {}
    wxFSFile* GetFile(const wxString& uri) override;
};

}  // namespace ef::shell
