"""Attacks on the built-in FTP server with Python's ftplib.

usage: attacks.py PORT USER PASSWORD MAX_CONNECTIONS MAX_PER_ADDRESS

Every case prints one line "ok NAME" or "FAIL NAME: what happened"; the C++
test that runs this script checks the lines and then the folders on disk.
"""
import ftplib
import socket
import sys

PORT, USER, PASSWORD = int(sys.argv[1]), sys.argv[2], sys.argv[3]
MAX_CONNECTIONS, MAX_PER_ADDRESS = int(sys.argv[4]), int(sys.argv[5])
HOST = "127.0.0.1"
LIMIT = 300  # seconds; only stops a hang


def login():
    ftp = ftplib.FTP()
    ftp.connect(HOST, PORT, timeout=LIMIT)
    ftp.login(USER, PASSWORD)
    return ftp


def code_of(ftp, line):
    """The reply code of one command (ftplib raises on 4xx/5xx)."""
    try:
        return int(ftp.sendcmd(line)[:3])
    except ftplib.all_errors as e:
        return int(str(e)[:3])


REPORTED = [0]


def report(name, ok, detail=""):
    REPORTED[0] += 1
    print(("ok " if ok else "FAIL ") + name + ("" if ok else ": " + detail), flush=True)


# Commands that must be refused, with the codes that count as a refusal of
# that command. Escapes through "..", absolute paths and links, the hidden
# settings folder, and the root itself.
REFUSED = [
    ("RETR ../outside.txt", {550}), ("RETR /../outside.txt", {550}),
    ("RETR ../../../../../../etc/passwd", {550}), ("RETR /../../etc/passwd", {550}),
    ("SIZE ../outside.txt", {550}), ("MDTM /../outside.txt", {550}),
    ("CWD ..", {550}), ("CWD /..", {550}), ("CWD ../..", {550}), ("CWD Music/../..", {550}),
    ("RETR link-out/secret.txt", {550}), ("RETR link-file", {550}), ("CWD link-out", {550}),
    ("SIZE link-out/secret.txt", {550}), ("MLST link-out", {550}), ("MLSD link-out", {550}),
    ("STOR link-out/new.txt", {553}), ("MKD link-out/newdir", {550}), ("DELE link-out/secret.txt", {550}),
    ("RNFR link-out/secret.txt", {550}), ("MFMT 20000101000000 link-file", {550}),
    ("CWD .myDoc", {550}), ("CWD /.myDoc", {550}), ("CWD Music/../.myDoc", {550}), ("CWD ./.myDoc/", {550}),
    ("RETR .myDoc/pref.plist", {550}), ("RETR /./.myDoc/pref.plist", {550}), ("RETR //.myDoc//pref.plist", {550}),
    ("SIZE .myDoc/pref.plist", {550}), ("MDTM .myDoc/pref.plist", {550}), ("MLST .myDoc", {550}),
    ("MLSD .myDoc", {550}), ("MFMT 20000101000000 .myDoc/pref.plist", {550}),
    ("STOR .myDoc/evil.txt", {553}), ("STOR .myDoc", {553}), ("MKD .myDoc/x", {550}), ("MKD .myDoc", {550}),
    ("DELE .myDoc", {550}), ("DELE .myDoc/pref.plist", {550}), ("RMD .myDoc", {550}), ("RNFR .myDoc", {550}),
    ("RNFR .myDoc/pref.plist", {550}), ("RETR settings-link/pref.plist", {550}), ("CWD settings-link", {550}),
    ("DELE /", {550}), ("RMD /", {550}), ("DELE .", {550}), ("DELE ..", {550}), ("RMD .", {550}),
    ("DELE //", {550}), ("STOR ..", {550}), ("STOR .", {550}), ("STOR /", {550}), ("STOR Music", {550}),
    ("MKD ..", {550}), ("MKD /", {550}), ("MKD ../escaped", {550}), ("RNFR /", {550}), ("RNFR .", {550}),
    ("RNFR ..", {550}),
    # A NUL byte would cut the path short behind the checks.
    ("DELE \x00", {500}), ("RMD Music/\x00", {500}), ("STOR \x00", {500}), ("RNFR \x00", {500}),
]

# Renames whose target leaves the shared folder, enters the hidden folder,
# or is the root.
RENAMES = ["../moved.txt", "/../moved.txt", ".myDoc/a.txt", "link-out/a.txt", "/", ".", ".."]


def refused_commands():
    ftp = login()
    for line, codes in REFUSED:
        # Data commands get a fresh data side, so that a refusal is about the
        # path and not about a missing data connection.
        data = line.split()[0] in ("RETR", "STOR", "MLSD")
        code = data_command(ftp, line) if data else code_of(ftp, line)
        report("refused " + line, code in codes, "answered %d" % code)
        ftp.cwd("/")
    for target in RENAMES:
        first = code_of(ftp, "RNFR a.txt")
        second = code_of(ftp, "RNTO " + target)
        report("rename to " + target, first == 350 and second == 550, "answered %d, %d" % (first, second))
    names = ftp.nlst()
    report("root listing hides the settings folder", ".myDoc" not in names and "a.txt" in names, repr(names))
    lines = []
    ftp.retrlines("LIST", lines.append)
    report("long listing hides the settings folder and outside links",
           not any(".myDoc" in l or "link-file" in l for l in lines), repr(lines))
    ftp.quit()


def data_command(ftp, line):
    """Sends a data command with a passive data side set up; the code of its
    first reply (a refusal is the only reply)."""
    host, port = ftplib.parse227(ftp.sendcmd("PASV"))
    data = socket.create_connection((HOST, port), timeout=LIMIT)
    try:
        ftp.putcmd(line)
        reply = ftp.getline()
        code = int(reply[:3])
        if code == 150:  # not refused: drain and take the final reply
            data.close()
            ftp.getline()
        return code
    finally:
        data.close()


def port_theft(extended):
    ftp = login()
    name = "port theft (%s)" % ("EPSV" if extended else "PASV")
    if extended:
        reply = ftp.sendcmd("EPSV")
        port = int(reply.split("|||")[1].split("|")[0])
    else:
        host, port = ftplib.parse227(ftp.sendcmd("PASV"))
    thief = socket.socket()
    thief.settimeout(LIMIT)
    thief.bind(("127.0.0.2", 0))
    try:
        thief.connect((HOST, port))
        connected = True
    except OSError:
        connected = False
    stolen = b""
    if connected:
        try:
            stolen = thief.recv(1000)  # the server closes it: end of stream
        except OSError:
            pass
    thief.close()
    data = socket.create_connection((HOST, port), timeout=LIMIT)
    ftp.putcmd("RETR a.txt")
    first = ftp.getline()
    got = b""
    while True:
        chunk = data.recv(65536)
        if not chunk:
            break
        got += chunk
    data.close()
    final = ftp.getline()
    report(name, stolen == b"" and got == b"hello" and first.startswith("150") and final.startswith("226"),
           "stolen=%r got=%r replies=%r %r" % (stolen, got, first, final))
    ftp.quit()


def bounce():
    ftp = login()
    victim = socket.socket()
    victim.bind(("127.0.0.2", 0))
    victim.listen(4)
    victim.setblocking(False)
    vport = victim.getsockname()[1]
    p1, p2 = vport // 256, vport % 256
    codes = [code_of(ftp, "PORT 127,0,0,2,%d,%d" % (p1, p2)),
             code_of(ftp, "EPRT |1|127.0.0.2|%d|" % vport),
             code_of(ftp, "LPRT 4,4,127,0,0,2,2,%d,%d" % (p1, p2)),
             code_of(ftp, "PORT 10,1,2,3,%d,%d" % (p1, p2))]
    after = code_of(ftp, "LIST")
    ftp.sendcmd("NOOP")
    try:
        victim.accept()
        reached = True
    except BlockingIOError:
        reached = False
    victim.close()
    report("bounce to another address", all(c == 500 for c in codes) and after == 425 and not reached,
           "codes=%r list=%d reached=%r" % (codes, after, reached))
    ftp.quit()


def overlong_lines():
    for name, payload in [("with line end", b"NOOP " + b"A" * 10000 + b"\r\n"), ("without line end", b"B" * 10000)]:
        s = socket.create_connection((HOST, PORT), timeout=LIMIT)
        f = s.makefile("rb")
        f.readline()  # welcome
        s.sendall(payload)
        reply = f.readline()
        rest = f.read()
        s.close()
        report("overlong line " + name, reply.startswith(b"500") and rest == b"", "reply=%r rest=%r" % (reply, rest[:80]))


def connect_from(address):
    """A control connection from a loopback address, and its first line."""
    s = socket.create_connection((HOST, PORT), timeout=LIMIT, source_address=(address, 0))
    f = s.makefile("rb")
    return s, f, f.readline()


def refused_from(address):
    s, f, first = connect_from(address)
    rest = f.read()
    s.close()
    return first.startswith(b"421") and rest == b"", first


def many_connections():
    # Logged-in clients fill every place, each address up to its share: a
    # client from yet another address finds nothing to take.
    held = []
    for i in range(MAX_CONNECTIONS):
        ftp = ftplib.FTP()
        ftp.connect(HOST, PORT, timeout=LIMIT, source_address=("127.0.0.%d" % (1 + i // MAX_PER_ADDRESS), 0))
        ftp.login(USER, PASSWORD)
        held.append(ftp)
    refused, first = refused_from("127.0.0.250")
    report("connections beyond the bound are refused", refused, "extra=%r" % first)
    for ftp in held:
        ftp.quit()
    # One address alone never takes more than its share.
    own = [connect_from(HOST) for _ in range(MAX_PER_ADDRESS)]
    welcomed = all(w.startswith(b"220") for _, _, w in own)
    refused, first = refused_from(HOST)
    report("connections beyond an address's share are refused", welcomed and refused, "extra=%r" % first)
    # Once they are gone, clients are welcome again.
    for s, f, _ in own:
        s.sendall(b"QUIT\r\n")
        f.read()
        s.close()
    again = login()
    report("a freed place is taken again", again.sendcmd("NOOP").startswith("200"))
    again.quit()


refused_commands()
port_theft(False)
port_theft(True)
bounce()
overlong_lines()
many_connections()
print("cases %d" % REPORTED[0], flush=True)
