#!/usr/bin/python3
# The mail sandbox's SMTP server: delivers each message into the maildir of each recipient's
# local part, so that what a test sends can be read back over POP3. Started by mail-sandbox.
"""Usage: smtp-sink.py --port N --mail-root DIR --users-file FILE [--cert PEM --key PEM]
                    [--uid N --gid N] [--host ADDR]

Recipients whose local part is not a user in FILE (NAME:{PLAIN}PASSWORD:... lines) are
refused with 550, and those of a user with a file "tempfail" beside the Maildir with 451. With a certificate, STARTTLS is offered and, once TLS is on, AUTH PLAIN
and LOGIN with the users' passwords; authentication is optional.
"""

import argparse
import asyncio
import logging
import os
import signal
import ssl
import sys
import threading
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def read_users(path):
    users = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(":")
            if len(fields) >= 2 and fields[0]:
                password = fields[1]
                if password.startswith("{PLAIN}"):
                    password = password[len("{PLAIN}"):]
                users[fields[0]] = password
    return users


class MaildirDelivery:
    """aiosmtpd handler: checks recipients and writes each message into their maildirs."""

    def __init__(self, mail_root, users, uid, gid):
        self.mail_root = mail_root
        self.users = users
        self.uid = uid
        self.gid = gid
        self.counter = 0
        self.lock = threading.Lock()

    def local_part(self, address):
        return address.rsplit("@", 1)[0].lower() if "@" in address else address.lower()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        user = self.local_part(address)
        if user not in self.users:
            return "550 5.1.1 <%s>: no such user here" % address
        # A test makes a user's mailbox busy for a while by creating the file "tempfail"
        # beside the user's Maildir.
        if os.path.exists(os.path.join(self.mail_root, user, "tempfail")):
            return "451 4.2.0 <%s>: mailbox busy, try again later" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        # A delivery agent records the envelope sender as Return-Path; maildirs use LF.
        sender = envelope.mail_from or ""
        body = envelope.original_content.replace(b"\r\n", b"\n")
        data = b"Return-Path: <" + sender.encode("utf-8", "replace") + b">\n" + body
        users = []
        for address in envelope.rcpt_tos:
            user = self.local_part(address)
            if user not in users:
                users.append(user)
        # The writes and their fsync run in a worker thread, as a real server delivers each
        # connection's mail in its own process: connections do not wait on each other's disk.
        await asyncio.get_running_loop().run_in_executor(None, self.deliver_all, users, data)
        return "250 OK delivered"

    def deliver_all(self, users, data):
        for user in users:
            self.deliver(user, data)

    def deliver(self, user, data):
        maildir = os.path.join(self.mail_root, user, "Maildir")
        with self.lock:
            self.counter += 1
            counter = self.counter
        now = time.time()
        seconds = int(now)
        name = "%d.M%06dP%dQ%d.sandbox-smtp" % (seconds, int((now - seconds) * 1e6), os.getpid(),
                                            counter)
        temp = os.path.join(maildir, "tmp", name)
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chown(temp, self.uid, self.gid)
        os.rename(temp, os.path.join(maildir, "new", name))


def make_authenticator(users):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if mechanism not in ("PLAIN", "LOGIN") or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        return AuthResult(success=users.get(login) == password, handled=False)

    return authenticate


async def serve(args):
    users = read_users(args.users_file)
    handler = MaildirDelivery(args.mail_root, users, args.uid, args.gid)
    tls = None
    if args.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    def factory():
        return SMTP(handler, hostname="localhost", tls_context=tls, require_starttls=False,
                    auth_required=False, auth_require_tls=True,
                    authenticator=make_authenticator(users))

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, host=args.host, port=args.port)
    stopped = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stopped.set)
    print("smtp-sink listening on %s:%d" % (args.host, args.port), flush=True)
    await stopped.wait()
    server.close()
    await server.wait_closed()


def main():
    # aiosmtpd warns on every login about an attribute it sets itself.
    logging.getLogger("mail.log").addFilter(
        lambda record: "login_data is deprecated" not in record.getMessage())
    parser = argparse.ArgumentParser(description="SMTP server delivering into maildirs")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--mail-root", required=True)
    parser.add_argument("--users-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--uid", type=int, default=os.geteuid())
    parser.add_argument("--gid", type=int, default=os.getegid())
    args = parser.parse_args()
    if bool(args.cert) != bool(args.key):
        parser.error("--cert and --key go together")
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
