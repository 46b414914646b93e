// Windows: Authenticode through WinVerifyTrust; the publisher is the signing
// certificate's subject name.
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app_logger/logger.h"
#include "updater/executable_signature.h"

namespace carrowen::updater {

namespace {

struct Verdict {
    // Zero (ERROR_SUCCESS) means valid, so an unfilled verdict reads as unsigned.
    LONG status = TRUST_E_NOSIGNATURE;
    std::wstring publisher;  // the signer's subject, when the signature is valid
};

// Works only on the state of a verification that has not been closed yet; check calls it between
// its two WinVerifyTrust calls. Empty when no name can be read.
std::wstring subject_of(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    if (provider == nullptr) return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) return {};
    // Element 0 of the chain is the signer's own certificate; the issuers follow it.
    PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
    if (certificate == nullptr) return {};
    const DWORD size = CertGetNameStringW(certificate, CERT_NAME_RDN_TYPE, 0, nullptr, nullptr, 0);
    // The size counts the closing null, so 1 means no name. A four-letter name gives 5: the buffer
    // takes all 5 and the resize below leaves 4.
    if (size <= 1) return {};
    std::wstring name(size, L'\0');
    CertGetNameStringW(certificate, CERT_NAME_RDN_TYPE, 0, nullptr, name.data(), size);
    name.resize(size - 1);
    return name;
}

Verdict check(const std::filesystem::path& file) {
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof info;
    // Only the pointer is stored, so the local path string must outlive both WinVerifyTrust calls.
    info.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    Verdict verdict;
    verdict.status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (verdict.status == ERROR_SUCCESS) verdict.publisher = subject_of(data.hWVTStateData);
    // The verify call leaves state allocated even when the file is refused, so this close runs on
    // every outcome. The publisher is already copied out by then.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return verdict;
}

std::string status_text(LONG status) {
    char buffer[16];
    // Ten characters and the null fit the buffer; TRUST_E_NOSIGNATURE prints as 0x800B0100.
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(status));
    return buffer;
}

}  // namespace

bool verify_executable_signature(const std::filesystem::path& new_exe, const std::filesystem::path& installed_exe) {
    auto& log = app_logger::get_logger("updater");
    const Verdict fresh = check(new_exe);
    // A valid signature whose subject cannot be read is refused too; the log then shows
    // 0x00000000.
    if (fresh.status != ERROR_SUCCESS || fresh.publisher.empty()) {
        log.error("New executable failed signature check: " + status_text(fresh.status));
        return false;
    }
    const Verdict installed = check(installed_exe);
    if (installed.status == TRUST_E_NOSIGNATURE) return true;  // an unsigned copy accepts any valid signer
    // An installed file that failed its check in another way has an empty publisher, which cannot
    // equal the non-empty new one, so the update is refused.
    if (installed.publisher != fresh.publisher) {
        log.error("Update is signed by a different publisher than the installed app - refusing");
        return false;
    }
    return true;
}

}  // namespace carrowen::updater
