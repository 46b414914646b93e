/*
 * Looks up which target types a source MIME type can be exported to, in a fixed table built on
 * first use; exports_to searches the list that export_formats returns.
 */
#include "tests/fakes/export_formats.h"

#include <algorithm>
#include <map>

namespace carrowen::fakes {

// Both statics are built once and then only read, so callers may hold on to the returned reference
// while the program runs. An unknown source gets the shared empty list, which has to be static
// too, or the reference would dangle. Keys match as whole strings.
const std::vector<ExportFormat>& export_formats(const std::string& source_mime) {
    static const std::map<std::string, std::vector<ExportFormat>> table = {
        {DOCUMENT_MIME,
         {{DOCX_MIME, "docx"},
          {"application/vnd.oasis.opendocument.text", "odt"},
          {"application/rtf", "rtf"},
          {PDF_MIME, "pdf"},
          {"text/plain", "txt"},
          {"text/html", "html"},
          {"application/zip", "zip"},
          {"application/epub+zip", "epub"},
          {"text/markdown", "md"}}},
        {SPREADSHEET_MIME,
         {{XLSX_MIME, "xlsx"},
          {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
          {PDF_MIME, "pdf"},
          {"application/zip", "zip"},
          {"text/csv", "csv"},
          {"text/tab-separated-values", "tsv"}}},
        {PRESENTATION_MIME,
         {{PPTX_MIME, "pptx"},
          {"application/vnd.oasis.opendocument.presentation", "odp"},
          {PDF_MIME, "pdf"},
          {"text/plain", "txt"},
          {"image/jpeg", "jpg"},
          {PNG_MIME, "png"},
          {"image/svg+xml", "svg"}}},
        {DRAWING_MIME, {{PDF_MIME, "pdf"}, {"image/jpeg", "jpg"}, {PNG_MIME, "png"}, {"image/svg+xml", "svg"}}},
        {"application/vnd.google-apps.script", {{"application/vnd.google-apps.script+json", "json"}}},
    };
    static const std::vector<ExportFormat> none;
    const auto found = table.find(source_mime);
    return found == table.end() ? none : found->second;
}

// An unknown source gives false, since any_of over an empty list is false. A spreadsheet to PNG is
// false as well, because its row has no PNG.
bool exports_to(const std::string& source_mime, const std::string& target_mime) {
    const auto& formats = export_formats(source_mime);
    return std::any_of(formats.begin(), formats.end(),
                       [&](const ExportFormat& format) { return format.mime_type == target_mime; });
}

}  // namespace carrowen::fakes
