#!/usr/bin/python3
"""A loopback SMTP server for the tests (needs python3-aiosmtpd).

Options: --smtputf8 offers SMTPUTF8; --rcpt-reply and --data-reply make
the server answer RCPT or DATA with the given line instead of accepting.

Modes:
  plain     no TLS at all (AUTH offered in the clear when --user is given)
  starttls  STARTTLS offered and required; AUTH only after it
  implicit  TLS on the listening socket from the first byte
  silent    accepts connections and never answers
  stall-in-data    answers up to DATA's 354, then reads nothing more
  stall-after-dot  reads the message up to the final dot, then never answers

It binds 127.0.0.1 on a free port and prints "PORT <n>" on stdout once it
listens. Every accepted message is parsed and written to --out as
<n>.json (and the raw bytes as <n>.eml) before the server answers 250,
so a client that saw success finds the file already there.
"""
import argparse
import asyncio
import base64
import email
import email.header
import email.policy
import email.utils
import json
import os
import re
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def rfc2047_display_name(raw, parsed):
    """The From display name decoded by RFC 2047 itself: blanks between two
    encoded words are not part of the text (Python's address parser keeps
    them)."""
    head = re.sub(rb"\r\n(?=[ \t])", b"", raw.split(b"\r\n\r\n", 1)[0])
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"from:"):
            value = line[5:].decode("utf-8", "replace")
            if "=?" not in value or "<" not in value:
                return parsed
            phrase = value[:value.rindex("<")].strip()
            return str(email.header.make_header(email.header.decode_header(phrase)))
    return parsed


class Recorder:
    def __init__(self, out_dir, rcpt_reply="", data_reply=""):
        self.out_dir = out_dir
        self.count = 0
        self.rcpt_reply = rcpt_reply
        self.data_reply = data_reply

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.rcpt_reply:
            return self.rcpt_reply
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.data_reply:
            return self.data_reply
        transport = server.transport
        ssl_object = transport.get_extra_info("ssl_object") if transport is not None else None
        tls = session.ssl is not None or ssl_object is not None
        raw = envelope.content if isinstance(envelope.content, bytes) else envelope.content.encode()
        msg = email.message_from_bytes(raw, policy=email.policy.default)

        from_header = msg["From"]
        from_name = ""
        python_from_name = ""
        from_address = ""
        if from_header is not None and from_header.addresses:
            from_name = from_header.addresses[0].display_name
            python_from_name = from_name
            from_address = from_header.addresses[0].addr_spec
            from_name = rfc2047_display_name(raw, from_name)
        body_part = msg.get_body(preferencelist=("plain",))
        attachments = []
        for part in msg.iter_attachments():
            data = part.get_payload(decode=True) or b""
            attachments.append({
                "filename": part.get_filename() or "",
                "content_type": part.get_content_type(),
                "data_base64": base64.b64encode(data).decode("ascii"),
            })
        date_epoch = None
        if msg["Date"] is not None:
            try:
                date_epoch = email.utils.parsedate_to_datetime(str(msg["Date"])).timestamp()
            except (TypeError, ValueError):
                date_epoch = None
        record = {
            "mail_from": envelope.mail_from,
            "mail_options": list(envelope.mail_options),
            "rcpt_options": list(envelope.rcpt_options),
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": tls,
            "authenticated": bool(session.authenticated),
            "auth_user": session.auth_data if isinstance(session.auth_data, str) else "",
            "header_names": [name for name in msg.keys()],
            "from": str(from_header) if from_header is not None else "",
            "from_name": from_name,
            # What Python's own address parser shows, blanks between encoded words included.
            "python_from_name": python_from_name,
            "from_address": from_address,
            "to": str(msg["To"]) if msg["To"] is not None else "",
            "subject": str(msg["Subject"]) if msg["Subject"] is not None else "",
            "raw_subject": raw.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace"),
            "date": str(msg["Date"]) if msg["Date"] is not None else "",
            "date_epoch": date_epoch,
            "message_id": str(msg["Message-ID"]) if msg["Message-ID"] is not None else "",
            "mime_version": str(msg["MIME-Version"]) if msg["MIME-Version"] is not None else "",
            "content_type": msg.get_content_type(),
            "body": body_part.get_content() if body_part is not None else None,
            "body_charset": body_part.get_content_charset() if body_part is not None else None,
            "attachments": attachments,
        }
        self.count += 1
        base = os.path.join(self.out_dir, "%04d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticator(server, session, envelope, mechanism, auth_data):
        if (isinstance(auth_data, LoginPassword)
                and auth_data.login == user.encode()
                and auth_data.password == password.encode()):
            return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False)
    return authenticator


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True, choices=["plain", "starttls", "implicit", "silent",
                                                          "stall-in-data", "stall-after-dot"])
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--rcpt-reply", default="")
    parser.add_argument("--data-reply", default="")
    args = parser.parse_args()

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    tls_context = None
    if args.mode in ("starttls", "implicit"):
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(args.cert, args.key)

    recorder = Recorder(args.out, args.rcpt_reply, args.data_reply)
    authenticator = make_authenticator(args.user, args.password) if args.user else None

    if args.mode == "silent":
        async def stay_silent(reader, writer):
            await asyncio.sleep(3600)
        server = loop.run_until_complete(asyncio.start_server(stay_silent, "127.0.0.1", 0))
    elif args.mode.startswith("stall-"):
        async def stall(reader, writer):
            writer.write(b"220 localhost ESMTP\r\n")
            await writer.drain()
            while True:
                line = await reader.readline()
                if not line:
                    return
                verb = line[:4].upper()
                if verb == b"DATA":
                    writer.write(b"354 End data with <CR><LF>.<CR><LF>\r\n")
                    await writer.drain()
                    if args.mode == "stall-after-dot":
                        while True:
                            part = await reader.readline()
                            if not part or part == b".\r\n":
                                break
                    await asyncio.sleep(3600)
                    return
                writer.write(b"221 Bye\r\n" if verb == b"QUIT" else b"250 OK\r\n")
                await writer.drain()
        server = loop.run_until_complete(asyncio.start_server(stall, "127.0.0.1", 0, limit=1 << 20))
    else:
        def factory():
            options = dict(hostname="localhost", authenticator=authenticator, loop=loop,
                           auth_required=bool(args.user), enable_SMTPUTF8=args.smtputf8)
            if args.mode == "plain":
                options["auth_require_tls"] = False
            elif args.mode == "starttls":
                options.update(tls_context=tls_context, require_starttls=True, auth_require_tls=True)
            else:  # implicit: the socket itself is TLS
                options["auth_require_tls"] = False
            return SMTP(recorder, **options)
        server = loop.run_until_complete(
            loop.create_server(factory, "127.0.0.1", 0,
                               ssl=tls_context if args.mode == "implicit" else None))

    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
