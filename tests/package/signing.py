"""Throwaway code-signing certificates for the package tests, made by openssl."""
import os
import subprocess

PASSWORD = "test password"
SUBJECT = "Korvex Test Signing"
CA_SUBJECT = "Korvex Test Authority"
OTHER_SUBJECT = "Korvex Test Other Signer"


def run(openssl, *arguments):
    subprocess.run([openssl, *arguments], check=True, capture_output=True)


def certificate(openssl, folder):
    """(the PKCS#12 file, the certificate as PEM) in folder, made on the first call."""
    os.makedirs(folder, exist_ok=True)
    key, cert, pfx = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "test.pfx"))
    if not os.path.exists(pfx):
        run(openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
            "-subj", "/CN=" + SUBJECT, "-addext", "extendedKeyUsage=codeSigning")
        run(openssl, "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx, "-passout", "pass:" + PASSWORD)
    return pfx, cert


def authority_and_two_signers(openssl, folder):
    """(ours, other, the authority's certificate as PEM): PKCS#12 files of two
    code-signing certificates that one small certificate authority issued, each
    with the authority's certificate beside its own, as a release engineer's
    PFX holds its chain. Made on the first call."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_cert, extensions = (os.path.join(folder, n) for n in ("ca-key.pem", "ca.pem", "leaf.ext"))
    pfxs = tuple(os.path.join(folder, n + ".pfx") for n in ("ours", "other"))
    if all(map(os.path.exists, pfxs)):
        return (*pfxs, ca_cert)
    run(openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_cert, "-days", "2",
        "-subj", "/CN=" + CA_SUBJECT, "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    for serial, (pfx, subject) in enumerate(zip(pfxs, (SUBJECT, OTHER_SUBJECT)), 1):
        key, request, cert = (pfx[:-len(".pfx")] + suffix for suffix in ("-key.pem", ".csr", ".pem"))
        run(openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=" + subject)
        run(openssl, "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key, "-set_serial",
            str(serial), "-days", "2", "-extfile", extensions, "-out", cert)
        run(openssl, "pkcs12", "-export", "-inkey", key, "-in", cert, "-certfile", ca_cert, "-out", pfx,
            "-passout", "pass:" + PASSWORD)
    return (*pfxs, ca_cert)
