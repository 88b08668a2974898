"""A stand-in HTTPS proxy on 127.0.0.1 that only records what the launcher asks
for: the first line of each request (for HTTPS, "CONNECT host:443 ..."), one a
line, then closes the connection. Writes its port to PORT_FILE once listening.
Usage: proxy_recorder.py PORT_FILE LOG_FILE
"""
import os
import socket
import sys

port_file, log_file = sys.argv[1], sys.argv[2]
with socket.socket() as server:
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    server.settimeout(300)  # never outlives a forgotten test by long
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    for _ in range(200):
        try:
            conn, _ = server.accept()
        except socket.timeout:
            break
        with conn:
            conn.settimeout(5)
            data = b""
            try:
                while b"\n" not in data and len(data) < 4096:
                    chunk = conn.recv(1024)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            line = data.split(b"\n", 1)[0].decode("latin-1").rstrip("\r")
            with open(log_file, "a") as log:
                log.write(line + "\n")
