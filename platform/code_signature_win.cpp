// Authenticode through WinVerifyTrust; the signer's certificate from the verified state.
#include "platform/code_signature.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

namespace carrowen::platform {
namespace {

std::string narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    // The length -1 makes the size include the terminator: "ab" gives 3, so the string gets 2
    // characters.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Two upper-case digits per byte, so 10 becomes "0A"; thumbprints are compared as text and need
// this one fixed form.
std::string hex(const BYTE* bytes, DWORD size) {
    std::string out;
    char pair[3];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(bytes[i]));
        out += pair;
    }
    return out;
}

// Works only while the verification state is open. Any early return leaves the thumbprint empty,
// which the caller takes as a failure.
void read_signer(HANDLE state, CodeSignature& result) {
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
    if (!data) return;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
    if (!signer) return;
    // Index 0 is the signer's own certificate; higher ones lead towards the root.
    CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
    if (!cert || !cert->pCert) return;
    wchar_t name[512] = {};
    CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
    result.signer = narrow(name);
    // A SHA-1 hash is 20 bytes long.
    BYTE hash[20] = {};
    DWORD size = sizeof hash;
    if (CertGetCertificateContextProperty(cert->pCert, CERT_SHA1_HASH_PROP_ID, hash, &size))
        result.thumbprint = hex(hash, size);
}

}  // namespace

CodeSignature check_code_signature(const std::filesystem::path& file) {
    CodeSignature result;
    // file_info only points into this string, so it must outlive both WinVerifyTrust calls.
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file_info;
    // Keeps the provider's state open after the call, so that read_signer can take the certificate
    // from this very verification.
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    // Limits URL retrieval to the local cache, so the revocation check requested above does not go
    // to the network.
    trust.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window tells Windows that no interactive user is present.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &trust);
    if (status == ERROR_SUCCESS) {
        result.valid = true;
        read_signer(trust.hWVTStateData, result);
        // Without a thumbprint the signer cannot be compared with another, so the result is turned
        // back to not valid.
        if (result.thumbprint.empty()) {
            result.valid = false;
            result.problem = "the signer's certificate could not be read";
        }
    } else if (status == TRUST_E_NOSIGNATURE) {
        result.problem = "no signature";
    } else if (status == TRUST_E_BAD_DIGEST) {
        result.problem = "the file was changed after signing";
    } else {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        result.problem = std::string("the signature is not trusted (") + code + ")";
    }
    // Frees the state opened by the verify call. Every branch above reaches this point, failures
    // included, and read_signer has to run before it.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &trust);
    return result;
}

}  // namespace carrowen::platform
