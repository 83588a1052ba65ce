#!/usr/bin/env python3
"""Bridged answers through the /dev/ipmi0 stand-in reach the program as the BMC sent them.

A small system-interface peer on loopback (the simulator's VM codec) answers Clear Message
Flags, Send Message, Get Message Flags and Get Message; its Get Message answer to a bridged
Get Device ID is good, has a wrong checksum, or is cut after its completion code. Without the
mending switch the command layer (the probe) must give the invalid bridged response result
7100h and no data, and EXECX must fail; a good answer passes unchanged. With the switch the
stand-in mends checksums (for ipmi_sim), which is why only the test BMC's launcher sets it.

Usage: ipmidev_passthrough_test.py LIBIPMIDEV PROBE VESTRIMO"""
import os
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testbmc"))
from testbmc import Checks  # noqa: E402

lib, probe, vestrimo = sys.argv[1:4]
MSG, CMD, ESC = 0xA0, 0xA1, 0xAA
TARGET = 0x40
DEVICE_ID = [0x21, 0x81, 0x02, 0x05, 0x02, 0xBF, 0x57, 0x01, 0x00, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00]
checks = Checks()


def check(name, cond, detail=""):
    checks(cond, name if cond else "%s\n     %s" % (name, detail.replace("\n", "\n     ")))


def zero_sum(data):
    return -sum(data) & 0xFF


def encode(frame):
    out = bytearray()
    for c in frame + [zero_sum(frame)]:
        if c in (MSG, CMD, ESC):
            out += bytes([ESC, c | 0x10])
        else:
            out.append(c)
    return bytes(out + bytes([MSG]))


def answer(send_message, damage):
    """The IPMB answer a BMC queues for a Send Message request, as Get Message returns it
    (channel in place of the requester address), spoiled as damage says."""
    rq_sa, netfn_lun, rq_seq_lun, cmd = send_message[4], send_message[2], send_message[5], send_message[6]
    rsp_netfn_lun = (((netfn_lun >> 2) | 1) << 2) | (rq_seq_lun & 3)
    body = [TARGET, (rq_seq_lun & 0xFC) | (netfn_lun & 3), cmd, 0x00] + DEVICE_ID
    msg = [0x00, rsp_netfn_lun, zero_sum([rq_sa, rsp_netfn_lun])] + body + [zero_sum(body)]
    if damage == "first checksum":
        msg[2] ^= 0x01
    elif damage == "second checksum":
        msg[-1] ^= 0x01
    elif damage == "cut after one data byte":
        msg = msg[:8]
    elif damage == "cut by four bytes":
        msg = msg[:-4]
    return msg


class Peer:
    """One connection at a time, as the simulator serves its system interface."""

    def __init__(self):
        self.damage = None
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(0.2)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def address(self):
        return "%s:%d" % self.sock.getsockname()

    def serve(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(0.2)
                conn.sendall(bytes([0xFF, 0x01, CMD]))   # the codec's version command
                self.talk(conn)

    def talk(self, conn):
        queued, frame, esc = None, [], False
        while not self.stop.is_set():
            try:
                got = conn.recv(512)
            except socket.timeout:
                continue
            if not got:
                return
            for c in got:
                if c == ESC:
                    esc = True
                elif c == MSG:
                    if len(frame) >= 4 and zero_sum(frame) == 0:
                        seq, netfn_lun, cmd, data = frame[0], frame[1], frame[2], frame[3:-1]
                        cc, reply = 0x00, []
                        if netfn_lun >> 2 != 0x06:
                            cc = 0xC1
                        elif cmd == 0x30:
                            queued = None
                        elif cmd == 0x34:
                            queued = answer(data, self.damage)
                        elif cmd == 0x31:
                            reply = [0x01 if queued else 0x00]
                        elif cmd == 0x33 and queued:
                            reply, queued = queued, None
                        else:
                            cc = 0x80 if cmd == 0x33 else 0xC1
                        conn.sendall(encode([seq, netfn_lun | 0x04, cmd, cc] + reply))
                    frame, esc = [], False
                elif c != CMD:
                    frame.append(c & ~0x10 if esc else c)
                    esc = False

    def close(self):
        self.stop.set()
        self.thread.join(5)
        self.sock.close()


def run(command, peer, mend):
    env = dict(os.environ, LD_PRELOAD=lib, TORQ_IPMIDEV=peer.address())
    for name in ("TESTBMC_IPMIDEV", "TORQ_IPMIDEV_MEND_GET_MSG", "TORQ_IPMIDEV_GET_MSG_FAULT"):
        env.pop(name, None)
    if mend:
        env["TORQ_IPMIDEV_MEND_GET_MSG"] = "1"
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=60)
    return r.returncode, r.stdout.decode("latin-1").splitlines()


def main():
    peer = Peer()
    data = " ".join("%02X" % b for b in DEVICE_ID) + " "
    probe_cmd = [probe, "0x%02X" % TARGET, "0x18", "0x01"]
    execx_cmd = [vestrimo, "-EXECX=0x%02X,0x18,0x01" % TARGET]
    try:
        for damage in (None, "first checksum", "second checksum", "cut after one data byte", "cut by four bytes"):
            name = damage or "good answer"
            peer.damage = damage
            status, lines = run(probe_cmd, peer, mend=False)
            if damage:
                check("%s: the command layer gives 7100h and no data" % name,
                      status == 1 and lines == ["Ret = 0x7100"], "\n".join(lines))
            else:
                check("good answer: passed unchanged", status == 0 and lines == ["Ret = 0x0000", "D=" + data],
                      "\n".join(lines))
            status, lines = run(execx_cmd, peer, mend=False)
            replies = [line for line in lines if line.startswith("r: ")]
            if damage:
                check("%s: EXECX fails" % name, status == 255 and lines[-1:] == ["Ret = 255 = 0xFF"], "\n".join(lines))
            else:
                check("good answer: EXECX prints it", status == 0 and replies == ["r: N=1C C=01 P=00 D=" + data]
                      and lines[-1:] == ["Ret = 0 = 0x00"], "\n".join(lines))
        # The switch is what hides damage: for ipmi_sim only.
        peer.damage = "cut by four bytes"
        status, lines = run(probe_cmd, peer, mend=True)
        check("with the mending switch a cut answer passes as a shorter one",
              status == 0 and lines[:1] == ["Ret = 0x0000"], "\n".join(lines))
    finally:
        peer.close()
    return checks.status()


if __name__ == "__main__":
    sys.exit(main())
