// The reference for the window benchmark: a bare wxWebView in a frame with
// the launcher's window options, showing one small inline page with the
// toolkit's defaults (no embedded files, no bridge, no settings changed).
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

namespace {

const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font:16px sans-serif;background:#f4ecd8;color:#1d2633}
header{background:#2f4858;color:#fff;padding:12px 20px;font-weight:bold}
main{padding:16px 20px}</style></head>
<body><header>Reference</header><main><p>A bare web view page.</p></main></body></html>)";

class ReferenceApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Reference", wxDefaultPosition, wxDefaultSize,
                                  wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX));
        auto* view = wxWebView::New(frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetSize(960, 540);
        frame->Centre();
        view->SetPage(kPage, "");
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(ReferenceApp);
