"""A throwaway code-signing certificate for the package tests, made by openssl."""
import os
import subprocess

PASSWORD = "test password"
SUBJECT = "Korvex Test Signing"


def certificate(openssl, folder):
    """(the PKCS#12 file, the certificate as PEM) in folder, made on the first call."""
    os.makedirs(folder, exist_ok=True)
    key, cert, pfx = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "test.pfx"))
    if not os.path.exists(pfx):
        subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=" + SUBJECT, "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, capture_output=True)
        subprocess.run([openssl, "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx,
                        "-passout", "pass:" + PASSWORD], check=True, capture_output=True)
    return pfx, cert
