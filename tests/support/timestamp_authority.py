#!/usr/bin/env python3
"""A time-stamp authority for tests: RFC 3161 over HTTP on 127.0.0.1.

    timestamp_authority.py FOLDER MODE

makes a throw-away CA and a time-stamping certificate in FOLDER (ca.pem,
tsa.pem), answers each POST with `openssl ts -reply`, and writes the port
it listens on to FOLDER/port once it is ready. MODE says how it answers:

    grant         a time-stamp for the request
    refuse        a rejection (the authority takes SHA-1 only: badAlg)
    http-500      HTTP 500 and no time-stamp
    other-imprint a time-stamp for other bytes
    other-nonce   a time-stamp for the same bytes with another nonce
"""

import http.server
import os
import subprocess
import sys
import tempfile

SHA256_OID = bytes.fromhex("0609608648016503040201")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_authority(folder):
    def path(name):
        return os.path.join(folder, name)

    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=Test TSA Root",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", path("tsa.key"), "-out", path("tsa.csr"), "-subj", "/CN=Test TSA")
    with open(path("tsa.ext"), "w") as ext:
        ext.write("basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=critical,timeStamping\n")
    run("openssl", "x509", "-req", "-in", path("tsa.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
        "-CAcreateserial", "-days", "2", "-extfile", path("tsa.ext"), "-out", path("tsa.pem"))
    with open(path("serial"), "w") as serial:
        serial.write("01\n")
    for name, digests in (("grant.cnf", "sha256, sha384, sha512"), ("refuse.cnf", "sha1")):
        with open(path(name), "w") as config:
            config.write(f"""[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = {folder}
serial = $dir/serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
certs = $dir/ca.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.5
digests = {digests}
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""")


def imprint_of(query):
    """The SHA-256 imprint of a TimeStampReq, as hexadecimal digits."""
    at = query.find(SHA256_OID)
    at = query.find(b"\x04\x20", at)
    return query[at + 2:at + 34].hex()


class Handler(http.server.BaseHTTPRequestHandler):
    folder = ""
    mode = "grant"

    def log_message(self, *args):
        pass

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.mode == "http-500":
            self.send_error(500, "the authority is out of order")
            return
        with tempfile.TemporaryDirectory(dir=self.folder) as work:
            query_path = os.path.join(work, "query.tsq")
            reply_path = os.path.join(work, "reply.tsr")
            if self.mode == "other-imprint":
                data_path = os.path.join(work, "other")
                with open(data_path, "wb") as other:
                    other.write(b"other bytes than were sent\n")
                run("openssl", "ts", "-query", "-data", data_path, "-sha256", "-cert", "-out", query_path)
            elif self.mode == "other-nonce":
                run("openssl", "ts", "-query", "-digest", imprint_of(query), "-sha256", "-cert", "-out", query_path)
            else:
                with open(query_path, "wb") as out:
                    out.write(query)
            config = os.path.join(self.folder, "refuse.cnf" if self.mode == "refuse" else "grant.cnf")
            run("openssl", "ts", "-reply", "-config", config, "-queryfile", query_path, "-out", reply_path)
            with open(reply_path, "rb") as reply_file:
                reply = reply_file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    folder, mode = os.path.abspath(sys.argv[1]), sys.argv[2]
    make_authority(folder)
    Handler.folder = folder
    Handler.mode = mode
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(os.path.join(folder, "port.tmp"), "w") as port:
        port.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
