# SPDX-License-Identifier: MIT
# The loopback Claude usage server the bench's sections share: bench/run.py's and bench/status.py's.
import os
import shutil
import subprocess

FAKES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fakes")


class ClaudeServer:
    """The usage endpoint over HTTPS with a certificate made for this run, as real use loads TLS."""

    def __init__(self, log):
        folder = os.path.dirname(log)
        self.cert, key = os.path.join(folder, "claude-cert.pem"), os.path.join(folder, "claude-key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                        self.cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.process = subprocess.Popen(["python3", os.path.join(FAKES, "claude-usage-server.py"), self.cert, key,
                                         log], stdout=subprocess.PIPE, text=True)
        self.base = f"https://127.0.0.1:{self.process.stdout.readline().strip()}/"

    def trusting(self, command):
        """The command run where the system's certificates also hold this server's. Qt reads the
        system's folders alone, so the folder is replaced in a private mount namespace; that needs
        root, and without it the command runs as it is (and Claude's fetch fails, as a figure)."""
        if os.geteuid() != 0:
            return command
        if not hasattr(self, "certificates"):
            self.certificates = os.path.join(os.path.dirname(self.cert), "certs")
            shutil.copytree("/etc/ssl/certs", self.certificates, symlinks=False, ignore_dangling_symlinks=True)
            shutil.copy2(self.cert, os.path.join(self.certificates, "bench-claude.pem"))
            subprocess.run(["openssl", "rehash", self.certificates], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/ssl/certs && exec "$@"', self.certificates,
                *command]

    def close(self):
        self.process.kill()
        self.process.wait()
