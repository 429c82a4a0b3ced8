#!/usr/bin/python3
"""A scriptable FTP server for tests, built on pyftpdlib.

It serves one folder to one user on 127.0.0.1 and can be told to misbehave in
the ways real servers do: DOS (IIS) listings, LIST refused with 550 or 450, a
RETR or STOR cut short after a number of bytes, a RETR held part way until the
test releases it, a disk that fills part way through an upload, a false
address in the PASV reply, throttled transfers, "OPTS UTF8 ON" refused,
selected commands refused with a chosen reply (every time or the first times),
a data connection reset part way, dot-files hidden from listings and STAT,
a login folder below the served root, and features left out of FEAT. Every
command received is appended to a log file (passwords masked) so that a test
can read what the client sent.

When it listens it prints "READY <port>" on standard output.
"""

import argparse
import datetime
import errno
import logging
import os
import socket
import struct
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def parse_args(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--command-log", required=True)
    p.add_argument("--anonymous", action="store_true",
                   help="also accept anonymous logins (read-only)")
    p.add_argument("--dos-listing", action="store_true")
    p.add_argument("--reply-delay", type=float, default=0.0,
                   help="seconds the server waits before each reply, the "
                        "greeting included, as a slow server")
    p.add_argument("--case-insensitive", action="store_true",
                   help="a name matches an existing entry whatever its "
                        "case, as on Windows servers")
    p.add_argument("--list-text", default=None,
                   help="LIST of any folder answers with this text as it is "
                        "(the listing form of another server)")
    p.add_argument("--list-reply", type=int, default=0,
                   help="answer LIST with this reply code (550 or 450)")
    p.add_argument("--retr-cut", type=int, default=-1,
                   help="close RETR data connections after this many bytes")
    p.add_argument("--retr-cut-count", type=int, default=0,
                   help="cut only the first N RETRs (0: every one)")
    p.add_argument("--replace-after-cut", default="",
                   help="NAME=OTHER: once a cut RETR of NAME ended, OTHER "
                        "(in the same folder) is renamed over NAME")
    p.add_argument("--stor-cut", type=int, default=-1,
                   help="close STOR data connections after this many bytes")
    p.add_argument("--stor-cut-count", type=int, default=0)
    p.add_argument("--stor-full", type=int, default=-1,
                   help="the disk takes this many uploaded bytes in all; an "
                        "upload past that is read to its end and refused "
                        "with 452")
    p.add_argument("--stor-full-reset", type=int, default=-1,
                   help="the disk takes this many uploaded bytes in all; "
                        "once an upload fills it the server reads no more, "
                        "refuses with 452 on the control connection, then "
                        "resets the data connection while the client is "
                        "still sending")
    p.add_argument("--reset-before-reply", action="store_true",
                   help="with --stor-full-reset: the data connection is "
                        "reset first and the 452 follows, as a server that "
                        "closes the data connection before it replies")
    p.add_argument("--stor-keep", type=int, default=-1,
                   help="keep only this many bytes of each STOR and still "
                        "answer 226, as a server with a full disk may")
    p.add_argument("--silent-greeting", action="store_true",
                   help="accept connections and never send the greeting")
    p.add_argument("--stall", action="append", default=[],
                   help="COMMAND=BYTES: the data connection of COMMAND (LIST, "
                        "MLSD, RETR) sends that many bytes, then nothing more "
                        "while it stays open")
    p.add_argument("--stall-at", action="append", default=[],
                   help="COMMAND=BYTE: the data connection of COMMAND (RETR) "
                        "sends the file up to that byte of it, counted from "
                        "the file's start whatever REST said, then nothing "
                        "more while it stays open; every such transfer")
    p.add_argument("--reset", action="append", default=[],
                   help="COMMAND=BYTES: the data connection of COMMAND (LIST, "
                        "MLSD, RETR) sends that many bytes, then is reset "
                        "(RST) and the transfer answered 426")
    p.add_argument("--reset-count", type=int, default=0,
                   help="reset only the first N such transfers (0: every one)")
    p.add_argument("--hide-dot-files", action="store_true",
                   help="LIST, STAT and MLSD leave out names beginning with "
                        "a dot, as a server that hides them")
    p.add_argument("--stall-count", type=int, default=0,
                   help="stall only the first N such transfers (0: every one)")
    p.add_argument("--hold-at", type=int, default=-1,
                   help="RETR data connections send the file up to this byte "
                        "of it, then wait until --release-file exists and "
                        "send the rest")
    p.add_argument("--release-file", default="",
                   help="with --hold-at: the file whose coming ends the wait")
    p.add_argument("--false-pasv", default="",
                   help="address written into PASV replies")
    p.add_argument("--throttle", type=int, default=0,
                   help="bytes per second on data connections")
    p.add_argument("--upload-throttle", type=int, default=0,
                   help="bytes per second the server reads from uploads "
                        "(downloads keep their speed)")
    p.add_argument("--refuse-opts-utf8", action="store_true")
    p.add_argument("--no-mlsd", action="store_true")
    p.add_argument("--no-utf8-feature", action="store_true")
    p.add_argument("--no-mfmt", action="store_true")
    p.add_argument("--refuse", action="append", default=[],
                   help="COMMAND=REPLY, e.g. 'MKD=550 Not allowed.'")
    p.add_argument("--refuse-count", type=int, default=0,
                   help="refuse only the first N lines each --refuse rule "
                        "matches (0: every one)")
    p.add_argument("--login-folder", default="",
                   help="a login starts in this folder below the root, as "
                        "on a server whose login folder is not its root")
    p.add_argument("--encoding", default="utf8")
    p.add_argument("--extra-user", action="append", default=[],
                   help="another login, as two arguments: NAME PASSWORD", nargs=2)
    return p.parse_args(argv)


ARGS = None
CUTS = {"RETR": 0, "STOR": 0, "STALL": 0, "KEEP": 0, "RESET": 0}
# How many lines each --refuse rule has refused so far.
REFUSED = {}


class CommandLog:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8", errors="replace")

    def write(self, line):
        if line.split(" ", 1)[0].upper() == "PASS":
            line = "PASS ****"
        self.file.write(line + "\n")
        self.file.flush()


LOG = None


def cut_due(kind, limit, count):
    if limit < 0:
        return False
    if count and CUTS[kind] >= count:
        return False
    CUTS[kind] += 1
    return True


def counted_rule(rules, verb, kind, count):
    """The number of the first COMMAND=NUMBER rule naming verb, while the
    first count transfers of that kind (0: all) are not used up; else
    None."""
    for rule in rules:
        word, number = rule.split("=", 1)
        if verb == word.upper() and cut_due(kind, 0, count):
            return int(number)
    return None


class CutReader:
    """A file wrapper that ends after a number of bytes."""

    def __init__(self, f, limit):
        self.f = f
        self.left = limit
        self.name = f.name
        self.closed = False

    def read(self, n=-1):
        if self.left <= 0:
            return b""
        if n < 0 or n > self.left:
            n = self.left
        data = self.f.read(n)
        self.left -= len(data)
        if self.left <= 0 or not data:
            self.left = 0
            self.replace_once_cut()
        return data

    def seek(self, pos, whence=0):
        return self.f.seek(pos, whence)

    def close(self):
        self.closed = True
        self.f.close()

    def replace_once_cut(self):
        # Before the client hears of the cut: its next command sees the
        # new file.
        if not ARGS.replace_after_cut:
            return
        name, other = ARGS.replace_after_cut.split("=", 1)
        folder, base = os.path.split(self.name)
        if base == name and os.path.exists(os.path.join(folder, other)):
            os.replace(os.path.join(folder, other), self.name)


class CutWriter:
    """A file wrapper that fails once a number of bytes were written, so
    pyftpdlib drops the data connection with a 426 reply."""

    def __init__(self, f, limit):
        self.f = f
        self.left = limit
        self.name = f.name

    @property
    def closed(self):
        return self.f.closed

    def write(self, data):
        if len(data) > self.left:
            self.f.write(data[:self.left])
            self.left = 0
            raise OSError(errno.ECONNABORTED, "cut short")
        self.left -= len(data)
        return self.f.write(data)

    def seek(self, pos, whence=0):
        return self.f.seek(pos, whence)

    def close(self):
        self.f.close()


class FullWriter:
    """A file on a disk that fills up: bytes past the disk's room are read
    and dropped, and the upload is then refused (FullDiskDTPHandler)."""

    left = 0  # room on the disk, shared by every upload

    def __init__(self, f):
        self.f = f
        self.name = f.name
        self.full = False

    @property
    def closed(self):
        return self.f.closed

    def write(self, data):
        room = FullWriter.left
        if len(data) > room:
            self.full = True
            data = data[:room]
        FullWriter.left -= len(data)
        return self.f.write(data)

    def seek(self, pos, whence=0):
        return self.f.seek(pos, whence)

    def close(self):
        self.f.close()


class FullDiskDTPHandler(DTPHandler):
    """At the end of an upload that did not fit, the reply is the refusal
    of a full disk instead of 226."""

    def handle_close(self):
        f = self.file_obj
        if not self._closed and self.receive and getattr(f, "full", False):
            self.transfer_finished = False
            self._resp = ("452 Insufficient storage space: the disk is full.",
                          logging.warning)
            self.close()
            return
        DTPHandler.handle_close(self)


class ResettingFullDiskDTPHandler(DTPHandler):
    """A disk that fills up part way through an upload (FullWriter) on a
    server that says so at once: once the disk is full it reads no more,
    sends the refusal on the control connection and resets the data
    connection (closed with unread bytes and no lingering), in that order
    or, with --reset-before-reply, the other way round. A client still
    sending meets "connection reset" before it reads the refusal."""

    def __init__(self, sock, cmd_channel):
        DTPHandler.__init__(self, sock, cmd_channel)
        # A small window: the client cannot have handed the whole file to
        # the kernel by the time the connection is reset.
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)

    def handle_read(self):
        DTPHandler.handle_read(self)
        if self._closed or not self.receive or \
                not getattr(self.file_obj, "full", False):
            return
        self.transfer_finished = False
        self._resp = None
        refusal = "452 Insufficient storage space: the disk is full."
        if not ARGS.reset_before_reply:
            self.cmd_channel.respond(refusal, logfun=logging.warning)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                               struct.pack("ii", 1, 0))
        self.close()
        if ARGS.reset_before_reply:
            self.cmd_channel.respond(refusal, logfun=logging.warning)

    # DTPHandler names its own handle_read as the I/O loop's entry.
    handle_read_event = handle_read


class KeepingWriter(CutWriter):
    """A file wrapper that silently drops every byte past a number, so the
    upload looks whole to the client."""

    def write(self, data):
        kept = data[:max(self.left, 0)]
        self.left -= len(kept)
        if kept:
            self.f.write(kept)
        return len(data)


class TestFS(AbstractedFS):
    def ftp2fs(self, ftppath):
        path = AbstractedFS.ftp2fs(self, ftppath)
        # The spelling last asked for, before any case matching: a rename
        # keeps it (see rename).
        self.asked_path = path
        if not ARGS.case_insensitive or os.path.lexists(path):
            return path
        # The existing entry whose name differs only in case, if any.
        folder, name = os.path.split(path)
        try:
            for other in os.listdir(folder):
                if other.lower() == name.lower():
                    return os.path.join(folder, other)
        except OSError:
            pass
        return path

    def rename(self, src, dst):
        # As on Windows, a rename onto the file's own name in another case
        # gives it the case asked for.
        asked = getattr(self, 'asked_path', dst)
        if ARGS.case_insensitive and dst == src and asked != dst:
            dst = asked
        return AbstractedFS.rename(self, src, dst)

    """The served folder, with cut-short files and, when asked, listings in
    the fixed columns of IIS: date, time, size or <DIR>, then the name from
    column 39 on."""

    def open(self, filename, mode):
        f = AbstractedFS.open(self, filename, mode)
        if "r" in mode and "+" not in mode:
            if cut_due("RETR", ARGS.retr_cut, ARGS.retr_cut_count):
                return CutReader(f, ARGS.retr_cut)
        elif cut_due("STOR", ARGS.stor_cut, ARGS.stor_cut_count):
            return CutWriter(f, ARGS.stor_cut)
        elif ARGS.stor_full >= 0 or ARGS.stor_full_reset >= 0:
            return FullWriter(f)
        elif ARGS.stor_keep >= 0:
            return KeepingWriter(f, ARGS.stor_keep)
        return f

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        if ARGS.hide_dot_files:
            listing = [name for name in listing if not name.startswith(".")]
        return AbstractedFS.format_mlsx(self, basedir, listing, perms, facts,
                                        ignore_err)

    def format_list(self, basedir, listing, ignore_err=True):
        if ARGS.hide_dot_files:
            listing = [name for name in listing if not name.startswith(".")]
        if ARGS.list_text is not None:
            yield ARGS.list_text.encode("utf-8", "surrogateescape")
            return
        if not ARGS.dos_listing:
            yield from AbstractedFS.format_list(self, basedir, listing, ignore_err)
            return
        for name in listing:
            full = os.path.join(basedir, name)
            try:
                st = self.lstat(full)
            except OSError:
                if ignore_err:
                    continue
                raise
            stamp = datetime.datetime.fromtimestamp(st.st_mtime)
            head = stamp.strftime("%m-%d-%y  %I:%M%p")
            if self.isdir(full):
                field = "<DIR>".ljust(20)
            else:
                field = str(st.st_size).rjust(20)
            line = "%s %s %s\r\n" % (head, field, name)
            yield line.encode(self.cmd_channel.encoding, self.cmd_channel.unicode_errors)


class StallingDTPHandler(DTPHandler):
    """A data connection that, for the commands named by --stall, sends a
    number of bytes and then goes silent: it leaves the I/O loop but stays
    open, as a hung server's would. For those named by --reset it sends a
    number of bytes and is then reset, as by a network that drops it."""

    def __init__(self, sock, cmd_channel):
        DTPHandler.__init__(self, sock, cmd_channel)
        self._stall_left = None
        self._held = False
        self._reset_left = None

    def _reset_send(self, data):
        if self._reset_left <= 0:
            self.transfer_finished = False
            self._resp = ("426 Connection reset; transfer aborted.",
                          logging.warning)
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
            self.close()
            return 0
        sent = DTPHandler.send(self, data[:self._reset_left])
        self._reset_left -= sent
        return sent

    def send(self, data):
        if self._stall_left is None:
            self._stall_left = -1
            # The command that asked for the transfer (self.cmd is set only
            # after the first send), and where a RETR starts in the file.
            verb = getattr(self.cmd_channel, "last_verb", "").upper()
            start = getattr(self.cmd_channel, "last_rest", 0)
            limit = counted_rule(ARGS.stall, verb, "STALL", ARGS.stall_count)
            if limit is not None:
                self._stall_left = limit
            for rule in ARGS.stall_at:
                word, at = rule.split("=", 1)
                if verb == word.upper():
                    self._stall_left = max(0, int(at) - start)
                    break
            if ARGS.hold_at >= 0 and verb == "RETR":
                self._stall_left = max(0, ARGS.hold_at - start)
                self._held = True
            self._reset_left = counted_rule(ARGS.reset, verb, "RESET",
                                            ARGS.reset_count)
        if self._reset_left is not None:
            return self._reset_send(data)
        if self._stall_left < 0:
            return DTPHandler.send(self, data)
        if self._stall_left == 0:
            self.del_channel()
            if self._held:
                self._held = False
                self._wait_for_release()
            return 0
        sent = DTPHandler.send(self, data[:self._stall_left])
        self._stall_left -= sent
        return sent

    def _wait_for_release(self):
        """Looks for the release file now and then; once it is there the
        connection takes up sending where it stopped."""
        if self._closed:
            return
        if os.path.exists(ARGS.release_file):
            self._stall_left = -1
            self.add_channel(events=self.ioloop.WRITE)
        else:
            self.ioloop.call_later(0.05, self._wait_for_release,
                                   _errback=self.handle_error)


class Handler(FTPHandler):
    use_sendfile = False

    def handle(self):
        if ARGS.silent_greeting:
            return
        FTPHandler.handle(self)

    def respond(self, resp, *args, **kwargs):
        if ARGS.reply_delay > 0:
            # The whole server waits: a test has one client at a time.
            time.sleep(ARGS.reply_delay)
        FTPHandler.respond(self, resp, *args, **kwargs)

    def pre_process_command(self, line, cmd, arg):
        LOG.write(line)
        self.last_verb = cmd
        # Where the transfer this command starts begins in its file (REST
        # is used up once the command runs).
        self.last_rest = self._restart_position if cmd == "RETR" else 0
        for rule in ARGS.refuse:
            word, reply = rule.split("=", 1)
            if line.upper().startswith(word.upper()):
                if ARGS.refuse_count and REFUSED.get(rule, 0) >= ARGS.refuse_count:
                    continue
                REFUSED[rule] = REFUSED.get(rule, 0) + 1
                self.respond(reply)
                return
        if cmd == "OPTS" and arg.strip().upper() == "UTF8 ON":
            if ARGS.refuse_opts_utf8:
                self.respond("501 Invalid argument.")
            else:
                self.respond("200 Always in UTF8 mode.")
            return
        return FTPHandler.pre_process_command(self, line, cmd, arg)

    def on_login(self, username):
        if ARGS.login_folder:
            self.fs.cwd = "/" + ARGS.login_folder.strip("/")

    def ftp_FEAT(self, line):
        features = set(["TVFS"])
        if not ARGS.no_utf8_feature:
            features.add("UTF8")
        features.update([f for f in ("EPRT", "EPSV", "MDTM", "SIZE") if f in self.proto_cmds])
        if not ARGS.no_mfmt and "MFMT" in self.proto_cmds:
            features.add("MFMT")
        if not ARGS.no_mlsd:
            facts = "".join(f + "*;" for f in self._available_facts)
            features.add("MLST " + facts)
        if "REST" in self.proto_cmds:
            features.add("REST STREAM")
        self.push("211-Features supported:\r\n")
        self.push("".join(" %s\r\n" % f for f in sorted(features)))
        self.respond("211 End FEAT.")

    def ftp_LIST(self, path):
        if ARGS.list_reply:
            self.respond("%d No files found." % ARGS.list_reply)
            return
        return FTPHandler.ftp_LIST(self, path)


def main(argv):
    global ARGS, LOG
    ARGS = parse_args(argv)
    LOG = CommandLog(ARGS.command_log)

    authorizer = DummyAuthorizer()
    authorizer.add_user(ARGS.user, ARGS.password, ARGS.root, perm="elradfmwMT")
    for name, password in ARGS.extra_user:
        authorizer.add_user(name, password, ARGS.root, perm="elradfmwMT")
    if ARGS.anonymous:
        authorizer.add_anonymous(ARGS.root)

    Handler.authorizer = authorizer
    Handler.encoding = ARGS.encoding
    Handler.banner = "Test FTP server ready."
    # Refused logins answer at once; tests of them need no pause.
    Handler.auth_failed_timeout = 0
    Handler.permit_foreign_addresses = False
    Handler.abstracted_fs = TestFS
    if ARGS.false_pasv:
        Handler.masquerade_address = ARGS.false_pasv
    proto = dict(FTPHandler.proto_cmds)
    if ARGS.no_mlsd:
        proto.pop("MLSD", None)
        proto.pop("MLST", None)
    if ARGS.no_mfmt:
        proto.pop("MFMT", None)
    Handler.proto_cmds = proto

    if ARGS.throttle > 0 or ARGS.upload_throttle > 0:
        ThrottledDTPHandler.read_limit = ARGS.upload_throttle or ARGS.throttle
        ThrottledDTPHandler.write_limit = ARGS.throttle
        Handler.dtp_handler = ThrottledDTPHandler
    elif ARGS.stall or ARGS.stall_at or ARGS.hold_at >= 0 or ARGS.reset:
        Handler.dtp_handler = StallingDTPHandler
    elif ARGS.stor_full >= 0:
        FullWriter.left = ARGS.stor_full
        Handler.dtp_handler = FullDiskDTPHandler
    elif ARGS.stor_full_reset >= 0:
        FullWriter.left = ARGS.stor_full_reset
        Handler.dtp_handler = ResettingFullDiskDTPHandler
    else:
        Handler.dtp_handler = DTPHandler

    server = FTPServer(("127.0.0.1", ARGS.port), Handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("READY %d\n" % port)
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main(sys.argv[1:])
