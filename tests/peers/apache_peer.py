#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
"""Apache httpd with mod_auth_digest in front of an XML-RPC CGI, on 127.0.0.1.

Usage: apache_peer.py APACHE2_BINARY USER PASSWORD
Prints "PORT LOGFILE" once the server accepts connections, then runs until its
standard input closes, and removes its server root on the way out.

  /digest/rpc.cgi   Digest only (realm "tolvex")
  /basic/rpc.cgi    Basic only (realm "tolvex")
The access log records each request's Authorization header, so a test can tell
which scheme a client used.
"""
import base64
import hashlib
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

CGI = """#!{python}
from xmlrpc.server import CGIXMLRPCRequestHandler
handler = CGIXMLRPCRequestHandler(allow_none=False, encoding="utf-8")
handler.register_function(lambda *args: list(args), "echo")
handler.handle_request()
"""

CONF = """ServerRoot "{root}"
Listen 127.0.0.1:{port}
PidFile "{root}/httpd.pid"
ServerName 127.0.0.1
{user}
LoadModule mpm_prefork_module {modules}/mod_mpm_prefork.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule authz_user_module {modules}/mod_authz_user.so
LoadModule authn_core_module {modules}/mod_authn_core.so
LoadModule authn_file_module {modules}/mod_authn_file.so
LoadModule auth_digest_module {modules}/mod_auth_digest.so
LoadModule auth_basic_module {modules}/mod_auth_basic.so
LoadModule cgi_module {modules}/mod_cgi.so
StartServers 2
MaxRequestWorkers 8
ErrorLog "{root}/error.log"
LogLevel warn
LogFormat "%r %>s auth=\\"%{{Authorization}}i\\"" withauth
CustomLog "{root}/access.log" withauth
DocumentRoot "{root}/htdocs"
<Directory "{root}/htdocs">
    Options +ExecCGI
    SetHandler cgi-script
    Require all granted
</Directory>
<Directory "{root}/htdocs/digest">
    AuthType Digest
    AuthName "tolvex"
    AuthDigestProvider file
    AuthUserFile "{root}/digest.users"
    Require valid-user
</Directory>
<Directory "{root}/htdocs/basic">
    AuthType Basic
    AuthName "tolvex"
    AuthBasicProvider file
    AuthUserFile "{root}/basic.users"
    Require valid-user
</Directory>
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    apache, user, password = sys.argv[1:4]
    # Terminated like the server: still stop apache and clean up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    root = tempfile.mkdtemp(prefix="tolvex-apache-")
    # The workers run as another user when started by root: they must read the tree.
    os.chmod(root, 0o755)
    run_as = ""
    if os.geteuid() == 0:
        run_as = "User www-data\nGroup www-data"
    # The CGI runs as the workers' user, who may not reach a Python under a home directory.
    cgi_python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    for d in ("htdocs/digest", "htdocs/basic"):
        os.makedirs(os.path.join(root, d), mode=0o755)
        script = os.path.join(root, d, "rpc.cgi")
        with open(script, "w") as f:
            f.write(CGI.format(python=cgi_python))
        os.chmod(script, 0o755)
    ha1 = hashlib.md5(f"{user}:tolvex:{password}".encode()).hexdigest()
    with open(os.path.join(root, "digest.users"), "w") as f:
        f.write(f"{user}:tolvex:{ha1}\n")
    # Apache reads SHA-1 Basic entries as {SHA}base64.
    sha = base64.b64encode(hashlib.sha1(password.encode()).digest()).decode()
    with open(os.path.join(root, "basic.users"), "w") as f:
        f.write(f"{user}:{{SHA}}{sha}\n")
    for name in ("digest.users", "basic.users"):
        os.chmod(os.path.join(root, name), 0o644)

    modules = "/usr/lib/apache2/modules"
    port = free_port()
    conf = os.path.join(root, "httpd.conf")
    with open(conf, "w") as f:
        f.write(CONF.format(root=root, port=port, user=run_as, modules=modules))

    env = dict(os.environ, APACHE_RUN_DIR=root, APACHE_LOCK_DIR=root, APACHE_LOG_DIR=root)
    # Its own process group: on the way out apache signals its whole group.
    server = subprocess.Popen([apache, "-f", conf, "-DFOREGROUND"], env=env, stdin=subprocess.DEVNULL,
                              start_new_session=True)
    try:
        deadline = time.time() + 20
        while True:
            if server.poll() is not None:
                sys.stderr.write(open(os.path.join(root, "error.log")).read()
                                 if os.path.exists(os.path.join(root, "error.log")) else "apache2 exited\n")
                return 1
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.time() > deadline:
                    return 1
                time.sleep(0.05)
        print(port, os.path.join(root, "access.log"), flush=True)
        sys.stdin.read()
        return 0
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
