#!/usr/bin/env python3
"""Writes the seed databases of sqlite_page_fuzz: small QQ and WeChat chat stores (512- or
1024-byte pages, at most 16 KiB each) in which rows were deleted, so that the fuzzer starts
from files that already reach the freeblock, free-list, overflow and interior-page paths of
the page reader and the carver.

    fuzz/sqlite_recover/make_seeds.py [OUT_FOLDER]   (default: fuzz/corpus/sqlite_page_fuzz)

The files come out the same on every run with the same SQLite library. SQLite's secure_delete
is switched off (Debian's build has it on), so deleted rows stay in the file as they do on a
phone.
"""
import hashlib
import os
import random
import sqlite3
import sys
import tempfile

# The WeChat message table the fuzz entry point carves by name: "Chat_" and the lowercase MD5
# of the friend's user name. sqlite_page_fuzz.cc spells the same name.
FUZZ_FRIEND = "wxid_fuzzfriend"
FUZZ_CHAT = "Chat_" + hashlib.md5(FUZZ_FRIEND.encode()).hexdigest()

MAX_SEED = 16 * 1024
BASE_TIME = 1_600_000_000

FRIEND_SQL = (
    "CREATE TABLE Friend (FriendID INTEGER PRIMARY KEY, UsrName TEXT, NickName TEXT, "
    "Uin INTEGER DEFAULT 0, Email TEXT, Mobile TEXT, Sex INTEGER DEFAULT 0, FullPY TEXT, "
    "ShortPY TEXT, Img TEXT, Type INTEGER DEFAULT 0, LastChatTime INTEGER DEFAULT 0, "
    "Draft TEXT)")
CHAT_SQL = (
    "CREATE TABLE {} (TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY "
    "AUTOINCREMENT, MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, "
    "Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER)")
# A QQ conversation table has 50 columns: the peer's uin (1), the time (2), the direction (4)
# and the text (6) are the ones read; the rest stay NULL here.
QQ_MSG_SQL = "CREATE TABLE {} (msgId INTEGER PRIMARY KEY, uin TEXT, time INTEGER, " \
    "msgSeq INTEGER, flag INTEGER, msgType INTEGER, content TEXT, " + \
    ", ".join("c%d INTEGER" % i for i in range(7, 50)) + ")"

SHORT_TEXTS = ["ok", "好的", "on my way", "see you at 8?", "哈哈哈", "thanks!", "晚安",
               "where are you now", "[Smile]", "明天见", "call me when you land",
               "sure, sounds good to me", "我在路上了，十分钟到"]


def text_of(rng, i):
    t = rng.choice(SHORT_TEXTS)
    return t if i % 3 else "%s #%d" % (t, i)


def open_store(path, page_size):
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA page_size=%d" % page_size)
    db.execute("PRAGMA secure_delete=OFF")
    db.execute("PRAGMA auto_vacuum=NONE")
    db.execute("PRAGMA journal_mode=MEMORY")
    return db


def add_friends(db, names):
    db.execute(FRIEND_SQL)
    for n, name in enumerate(names):
        db.execute("INSERT INTO Friend (UsrName, NickName, Uin, Sex, FullPY, ShortPY, Type, "
                   "LastChatTime) VALUES (?, ?, ?, ?, ?, ?, 3, ?)",
                   (name, "Nick %d" % n, 1000 + n, n % 3, "nick%d" % n, "n%d" % n,
                    BASE_TIME + n))


def add_chat(db, table, texts, rng, msg_type=1):
    db.execute(CHAT_SQL.format(table))
    for i, text in enumerate(texts):
        db.execute("INSERT INTO %s (MesSvrID, CreateTime, Message, Status, Type, Des) "
                   "VALUES (?, ?, ?, ?, ?, ?)" % table,
                   (rng.getrandbits(40), BASE_TIME + 60 * i, text, 2, msg_type, i % 2))


def delete_ids(db, table, key, ids):
    for i in ids:
        db.execute("DELETE FROM %s WHERE %s = ?" % (table, key), (i,))


def wechat_deleted(db, rng):
    """Friend and one conversation over 512-byte pages: single deletions leave freeblocks,
    a deleted run of rows empties leaf pages onto the free list; one friend is deleted."""
    add_friends(db, [FUZZ_FRIEND, "wxid_other", "filehelper", "wxid_gone"])
    add_chat(db, FUZZ_CHAT, [text_of(rng, i) for i in range(60)], rng)
    db.execute("BEGIN")
    delete_ids(db, FUZZ_CHAT, "MesLocalID", [3, 7, 12, 50, 55])
    delete_ids(db, FUZZ_CHAT, "MesLocalID", range(16, 46))
    delete_ids(db, "Friend", "FriendID", [4])
    db.execute("COMMIT")


def qq_deleted(db, rng):
    """tb_c2cTables and two conversations over 1024-byte pages; rows of both are deleted one
    by one and as runs, so free-list pages hold messages of both peers."""
    peers = ["10001", "10002"]
    db.execute("CREATE TABLE tb_c2cTables (name TEXT)")
    for p in peers:
        table = "tb_c2cMsg_" + p
        db.execute("INSERT INTO tb_c2cTables VALUES (?)", (table,))
        db.execute(QQ_MSG_SQL.format(table))
    db.execute("INSERT INTO tb_c2cTables VALUES ('tb_c2cMsg')")  # a name without a peer
    for i in range(70):
        p = peers[(i // 10) % 2]
        db.execute("INSERT INTO tb_c2cMsg_%s (uin, time, msgSeq, flag, msgType, content) "
                   "VALUES (?, ?, ?, ?, 0, ?)" % p,
                   (p, BASE_TIME + 30 * i, i, i % 2, text_of(rng, i)))
    db.execute("BEGIN")
    delete_ids(db, "tb_c2cMsg_10001", "msgId", [2, 5, 33])
    delete_ids(db, "tb_c2cMsg_10002", "msgId", [4, 9])
    delete_ids(db, "tb_c2cMsg_10001", "msgId", range(11, 24))
    delete_ids(db, "tb_c2cMsg_10002", "msgId", range(14, 27))
    delete_ids(db, "tb_c2cTables", "rowid", [2])
    db.execute("COMMIT")


def wechat_overflow(db, rng):
    """Messages longer than a 512-byte page continue on overflow pages: one live, one
    deleted (its overflow pages go to the free list)."""
    xml = ("<msg><appmsg appid=\"\" sdkver=\"0\"><title>%s</title><des>%s</des><type>5</type>"
           "<url>https://example.com/article?id=%d</url></appmsg></msg>")
    long_live = xml % ("Weekend plans", "行程安排 " * 60, 1)
    long_gone = xml % ("Old draft", "deleted text " * 90, 2)
    add_friends(db, [FUZZ_FRIEND])
    add_chat(db, FUZZ_CHAT, ["before", long_live, "between", long_gone, "after"], rng, 49)
    delete_ids(db, FUZZ_CHAT, "MesLocalID", [4])


def wechat_interior(db, rng):
    """Enough conversations that the schema on page 1 becomes an interior page, and enough
    rows that the fuzzed conversation's root is an interior table page."""
    names = [FUZZ_FRIEND] + ["wxid_f%02d" % i for i in range(4)]
    add_friends(db, names)
    for name in names[1:]:
        add_chat(db, "Chat_" + hashlib.md5(name.encode()).hexdigest(),
                 [text_of(rng, i) for i in range(2)], rng)
    add_chat(db, FUZZ_CHAT, [text_of(rng, i) for i in range(90)], rng)
    delete_ids(db, FUZZ_CHAT, "MesLocalID", [10, 40, 41, 70])


SEEDS = [
    ("wechat-deleted-512.db", 512, wechat_deleted),
    ("qq-deleted-1024.db", 1024, qq_deleted),
    ("wechat-overflow-512.db", 512, wechat_overflow),
    ("wechat-interior-512.db", 512, wechat_interior),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "corpus",
                                                              "sqlite_page_fuzz")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, page_size, build in SEEDS:
            path = os.path.join(tmp, name)
            db = open_store(path, page_size)
            build(db, random.Random(name))
            free = db.execute("PRAGMA freelist_count").fetchone()[0]
            pages = db.execute("PRAGMA page_count").fetchone()[0]
            db.close()
            with open(path, "rb") as f:
                data = f.read()
            if len(data) > MAX_SEED:
                sys.exit("%s: %d bytes, more than %d" % (name, len(data), MAX_SEED))
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
            print("%-26s %6d bytes  %3d pages  %2d free" % (name, len(data), pages, free))


if __name__ == "__main__":
    main()
