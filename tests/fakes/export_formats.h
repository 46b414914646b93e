#pragma once
// Which Docs Editors types export to which formats (Drive's export format table).

#include <string>
#include <vector>

namespace carrowen::fakes {

inline constexpr const char* DOCUMENT_MIME = "application/vnd.google-apps.document";
inline constexpr const char* SPREADSHEET_MIME = "application/vnd.google-apps.spreadsheet";
inline constexpr const char* PRESENTATION_MIME = "application/vnd.google-apps.presentation";
inline constexpr const char* DRAWING_MIME = "application/vnd.google-apps.drawing";

inline constexpr const char* DOCX_MIME = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
inline constexpr const char* XLSX_MIME = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr const char* PPTX_MIME = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
inline constexpr const char* PDF_MIME = "application/pdf";
inline constexpr const char* PNG_MIME = "image/png";

struct ExportFormat {
    std::string mime_type;
    std::string extension;  // for exportLinks' exportFormat=
};

// Empty for types that do not export (folders, shortcuts, binary files).
const std::vector<ExportFormat>& export_formats(const std::string& source_mime);
bool exports_to(const std::string& source_mime, const std::string& target_mime);

}  // namespace carrowen::fakes
