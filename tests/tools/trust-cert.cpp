// bw-trust-cert: makes the machine trust a certificate, as an administrator would: the PEM file's certificate
// is added to the local machine's "Root" store. For the TLS tests of the HTTP client, in the test prefix only.
//
//   bw-trust-cert.exe CERT.pem       exit code 0 added (or already there), 1 usage, 2 unreadable, 3 refused
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) return 2;
    std::vector<char> pem;
    for (int c; (c = std::fgetc(f)) != EOF;) pem.push_back(static_cast<char>(c));
    std::fclose(f);
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        return 2;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr))
        return 2;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (store == nullptr) return 3;
    BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_USE_EXISTING,
                                               nullptr);
    CertCloseStore(store, 0);
    return ok ? 0 : 3;
}
