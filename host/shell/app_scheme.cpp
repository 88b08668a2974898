#include "host/shell/app_scheme.hpp"

#include <wx/filesys.h>
#include <wx/mstream.h>

#include "host/shell/embedded_files.hpp"

namespace ef::shell {

wxFSFile* AppSchemeHandler::GetFile(const wxString& uri) {
    auto path = embeddedPathForUrl(uri.utf8_string());
    if (!path) return nullptr;
    const EmbeddedFile* file = findEmbeddedFile(*path);
    // No file: the web view reports a failed load, the page's own 404.
    if (!file) return nullptr;
    // The stream reads the embedded bytes in place; they live as long as the program.
    auto* stream = new wxMemoryInputStream(file->data, file->size);
    auto mime = mimeTypeFor(file->path);
    return new wxFSFile(stream, uri, wxString::FromUTF8(mime.data(), mime.size()), wxEmptyString,
                        wxDateTime::Now());
}

}  // namespace ef::shell
