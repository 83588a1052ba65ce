#!/usr/bin/env python3
"""A hostile BMC for the LAN transport's tests: a UDP relay on a loopback address of its own
(port 623) in front of the test BMC. It passes the client's datagrams on and shapes the
BMC's replies by mode. The datagrams it makes up are signed as the BMC signs them (MD5 over
the password it is given, the session ID and sequence number of the reply they stand
beside), unless the mode wants them wrong.

Modes, applied to the replies of the authenticated session (duplicate: to every reply):
  sane       every reply passed on as it is
  duplicate  every reply sent twice
  late       before each reply, the previous reply to the same command once more
  rqseq      before each reply, another reply to the same command with another rqSeq
  session    ... with the session ID of another session (and signed for that session)
  authcode   ... signed with another password
  port       ... correctly signed, but sent from another port
  busy       the first three requests after the session set-up answered "node busy" (C0h);
             the held answers come late, in front of the answer to the repetition
  slow       the answer to the first request after the session set-up comes after 2.5 s (well
             inside the tool's 5 s wait, so that a busy machine does not make it late)
  session-only  every reply of the session made up for another session: nothing belongs
  embed      a bridged answer that the BMC sends as a datagram of its own goes back inside the
             Send Message answer in front of it (as data after its completion code), in one datagram

"Another reply to the same command" is the previous one when there was one (other data),
so taking it for the answer shows as wrong data.

    relay = HostileBmc(listen_addr, bmc_addr, mode, password)   # starts a thread
    relay.requests                                              # (netFn, cmd) of each request
    relay.close()
"""
import hashlib
import select
import socket
import threading
import time

PORT = 623
BUSY_REQUESTS = 3
SETUP_REQUESTS = 2  # authenticated requests of the session set-up: Activate Session, privilege
SLOW_SECONDS = 2.5


def checksum(data):
    return (-sum(data)) & 0xFF


class Datagram:
    """An IPMI 1.5 LAN datagram taken apart: header fields, authentication code, message."""

    def __init__(self, raw):
        self.raw = bytes(raw)
        self.ok = len(raw) >= 14 and raw[3] == 0x07
        if not self.ok:
            return
        self.auth_type = raw[4] & 0x0F
        self.sequence = int.from_bytes(raw[5:9], "little")
        self.session_id = int.from_bytes(raw[9:13], "little")
        at = 29 if self.auth_type else 13
        if len(raw) <= at:
            self.ok = False
            return
        self.message = bytes(raw[at + 1:at + 1 + raw[at]])
        self.ok = len(self.message) >= 7

    @property
    def key(self):
        """netFn and command of the message."""
        return (self.message[1] & 0xFC, self.message[5])

    @property
    def rq_seq(self):
        return self.message[4] >> 2


def with_rq_seq(message, rq_seq):
    m = bytearray(message)
    m[4] = ((rq_seq & 63) << 2) | (m[4] & 3)
    m[-1] = checksum(m[3:-1])
    return bytes(m)


def with_cc(message, cc):
    """The message as a reply without data and with the completion code cc."""
    m = bytearray(message[:6]) + bytes([cc])
    m.append(checksum(m[3:]))
    return bytes(m)


def build(auth_type, sequence, session_id, message, password):
    """A reply datagram; with authentication the code is MD5 over password, session ID, message,
    sequence number, password."""
    d = bytes([0x06, 0x00, 0xFF, 0x07, auth_type]) + sequence.to_bytes(4, "little") + \
        session_id.to_bytes(4, "little")
    if auth_type:
        pad = password.encode().ljust(16, b"\0")
        d += hashlib.md5(pad + session_id.to_bytes(4, "little") + message +
                         sequence.to_bytes(4, "little") + pad).digest()
    return d + bytes([len(message)]) + message


class HostileBmc:
    def __init__(self, listen_addr, bmc_addr, mode, password="secret"):
        self.mode = mode
        self.password = password
        self.bmc = (bmc_addr, PORT)
        self.listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listen.bind((listen_addr, PORT))
        self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.upstream.bind((listen_addr, 0))
        self.other_port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other_port.bind((listen_addr, 0))
        self.client = None
        self.previous = {}        # (netFn, cmd) -> last reply datagram passed on
        self.session_requests = 0  # requests seen in the authenticated session
        self.busy_left = BUSY_REQUESTS
        self.held = []            # answers held back in the busy mode
        self.delayed = []         # (time, datagram) of the slow mode
        self.requests = []        # (netFn, cmd) of every client request passed on, in order
        self.embedding = None     # the empty Send Message answer of the embed mode
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def close(self):
        self.stopping = True
        self.thread.join(10)
        for s in (self.listen, self.upstream, self.other_port):
            s.close()

    # -- the relay -----------------------------------------------------------------------

    def _run(self):
        answer_busy = False  # the BMC's answer to the current request is held back
        delay_next = False
        while not self.stopping:
            timeout = 0.1
            if self.delayed:
                timeout = max(0.0, min(timeout, self.delayed[0][0] - time.monotonic()))
            ready, _, _ = select.select([self.listen, self.upstream], [], [], timeout)
            now = time.monotonic()
            while self.delayed and self.delayed[0][0] <= now:
                self._send(self.delayed.pop(0)[1])
            for sock in ready:
                data, sender = sock.recvfrom(2048)
                if sock is self.listen:
                    self.client = sender
                    request = Datagram(data)
                    answer_busy = delay_next = False
                    if request.ok:
                        self.requests.append(request.key)
                    if request.ok and request.key == (0x18, 0x3A):  # Activate Session: a new session
                        self.session_requests = 0
                        self.busy_left = BUSY_REQUESTS
                    if request.ok and request.auth_type:
                        self.session_requests += 1
                        operation = self.session_requests > SETUP_REQUESTS
                        if self.mode == "busy" and operation and self.busy_left > 0:
                            self.busy_left -= 1
                            answer_busy = True
                            self._reply(with_cc(self._as_reply(request), 0xC0), request)
                        delay_next = self.mode == "slow" and self.session_requests == SETUP_REQUESTS + 1
                    self.upstream.sendto(data, self.bmc)
                elif self.client:
                    self._shape(data, answer_busy, delay_next)

    def _as_reply(self, request):
        """The head of a reply to a request message: rqSA, netFn + 1, check, rsSA, rqSeq, cmd."""
        r = request.message
        head = bytearray([r[3], (r[1] | 0x04) & 0xFF, 0, r[0], r[4], r[5]])
        head[2] = checksum(head[:2])
        return bytes(head)

    def _reply(self, message, request):
        self._send(build(request.auth_type, request.sequence, request.session_id, message, self.password))

    def _send(self, datagram, sock=None):
        (sock or self.listen).sendto(datagram, self.client)

    def _shape(self, data, answer_busy, delay_next):
        reply = Datagram(data)
        if not reply.ok:
            self._send(data)
            return
        previous = self.previous.get(reply.key)
        self.previous[reply.key] = data
        if answer_busy:
            self.held.append(data)
            return
        for late in self.held:
            self._send(late)
        self.held = []
        if delay_next:
            self.delayed.append((time.monotonic() + SLOW_SECONDS, data))
            return
        mode = self.mode
        if mode == "duplicate":
            self._send(data)
            self._send(data)
            return
        if mode == "embed" and reply.auth_type:
            if reply.key == (0x1C, 0x34) and len(reply.message) == 8:
                self.embedding = reply
                return
            if self.embedding is not None:
                outer, self.embedding = self.embedding, None
                message = bytearray(outer.message[:7]) + reply.message
                message.append(checksum(message[3:]))
                self._send(build(outer.auth_type, outer.sequence, outer.session_id, bytes(message), self.password))
                return
        if not reply.auth_type or mode in ("sane", "busy", "slow", "embed"):
            self._send(data)
            return
        if mode == "late":
            if previous:
                self._send(previous)
            self._send(data)
            return
        # A reply to the same command made up from the previous one (or this one).
        source = Datagram(previous).message if previous else reply.message
        message = with_rq_seq(source, reply.rq_seq)
        seq, sid, password, sock = reply.sequence, reply.session_id, self.password, None
        if mode == "rqseq":
            message = with_rq_seq(source, reply.rq_seq + 1)
        elif mode in ("session", "session-only"):
            sid = (sid + 1) & 0xFFFFFFFF
        elif mode == "authcode":
            password = "not" + self.password
        elif mode == "port":
            sock = self.other_port
        self._send(build(reply.auth_type, seq, sid, message, password), sock)
        if mode != "session-only":
            self._send(data)
