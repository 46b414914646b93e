#pragma once
// Identifiers shaped like Drive's: files 33 characters starting "1", Docs Editors files
// 44, My Drive root and shared drives 19 ("0A...Uk9PVA"), upload ids ~70.

#include <string>

namespace carrowen::fakes {

std::string new_file_id();
std::string new_document_id();
std::string new_drive_id();
std::string new_upload_id();
// Random characters of [A-Za-z0-9_-].
std::string random_id_text(size_t length);

}  // namespace carrowen::fakes
