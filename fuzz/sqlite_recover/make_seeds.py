#!/usr/bin/env python3
"""Writes the seed databases of sqlite_page_fuzz: small QQ and WeChat chat stores (512- or
1024-byte pages, at most 16 KiB each) in which rows were deleted, so that the fuzzer starts
from files that already reach the freeblock, free-list, overflow and interior-page paths of
the page reader and the carver. And those of schema_carve_fuzz: phone-shaped tables (rowid
aliases, a composite key, WITHOUT ROWID, AUTOINCREMENT, an added column, floats, blobs, long
texts) with rows deleted one by one, as ranges and followed by inserts, and a database with
its write-ahead log behind the marker line the entry point splits at.

    fuzz/sqlite_recover/make_seeds.py [OUT_FOLDER [SCHEMA_OUT_FOLDER]]
      (defaults: fuzz/corpus/sqlite_page_fuzz, fuzz/corpus/schema_carve_fuzz)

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


# schema_carve_fuzz.cc splits its input at the same marker: the database before it, its log
# after it.
LOG_MARKER = b"\n--salvora-log--\n"
MAX_SCHEMA_SEED = 32 * 1024

SMS_SQL = [
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
    "text TEXT, handle_id INTEGER DEFAULT 0, attributedBody BLOB, date INTEGER, "
    "is_from_me INTEGER DEFAULT 0, service TEXT)",
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, "
    "service TEXT NOT NULL, UNIQUE (id, service))",
    "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, "
    "message_date INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id))",
    "CREATE TABLE kv (k TEXT PRIMARY KEY, v) WITHOUT ROWID",
]


def sms_like(db, rng):
    """Messages with a rowid alias and AUTOINCREMENT, handles, a composite-key join table and a
    WITHOUT ROWID table; deletions one by one, as a range and followed by inserts, a column
    added halfway, one text long enough for overflow pages."""
    for sql in SMS_SQL:
        db.execute(sql)
    for h in range(4):
        db.execute("INSERT INTO handle (id, service) VALUES (?, 'SMS')", ("+1555000%03d" % h,))
    for i in range(1, 61):
        if i == 30:
            db.execute("ALTER TABLE message ADD COLUMN is_read INTEGER DEFAULT 0")
        text = ("long message " * 120) if i == 20 else text_of(rng, i)
        db.execute("INSERT INTO message (guid, text, handle_id, attributedBody, date, is_from_me,"
                   " service) VALUES (?, ?, ?, ?, ?, ?, 'iMessage')",
                   ("G-%04d" % i, text, i % 4 + 1, bytes(rng.getrandbits(8) for _ in range(12)),
                    (BASE_TIME - 978307200 + 60 * i) * 10**9, i % 2))
        db.execute("INSERT INTO chat_message_join VALUES (1, ?, ?)", (i, i))
        db.execute("INSERT INTO kv VALUES (?, ?)", ("key%d" % i, i * 1.5))
    db.execute("BEGIN")
    delete_ids(db, "message", "ROWID", [2, 5, 9, 20, 41])
    delete_ids(db, "message", "ROWID", range(24, 38))
    delete_ids(db, "chat_message_join", "message_id", [2, 5, 9])
    delete_ids(db, "handle", "ROWID", [3])
    db.execute("DELETE FROM kv WHERE v > 60")
    db.execute("COMMIT")
    for i in range(61, 66):
        db.execute("INSERT INTO message (guid, text, date) VALUES (?, ?, ?)",
                   ("G-%04d" % i, text_of(rng, i), 1000 * i))


def notes_like(db, rng):
    """A wide Core Data table (Z_PK alias, REAL dates, many NULL columns) over 512-byte pages."""
    cols = ", ".join("ZC%d INTEGER" % i for i in range(20))
    db.execute("CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, "
               "ZTITLE1 VARCHAR, ZSNIPPET VARCHAR, ZCREATIONDATE3 TIMESTAMP, ZDATA BLOB, %s)"
               % cols)
    db.execute("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, "
               "Z_SUPER INTEGER, Z_MAX INTEGER)")
    db.execute("INSERT INTO Z_PRIMARYKEY VALUES (1, 'ICNote', 0, 30)")
    for i in range(1, 31):
        db.execute("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE1, ZSNIPPET, "
                   "ZCREATIONDATE3, ZDATA, ZC3) VALUES (?, 11, ?, ?, ?, ?, ?)",
                   (i, "Note %d" % i, text_of(rng, i), 600000000.5 + i, b"\x1f\x8b" * (i % 5),
                    i))
    delete_ids(db, "ZICCLOUDSYNCINGOBJECT", "Z_PK", [4, 8, 15, 16, 17, 29])


def wal_store(path, rng):
    """A database in WAL mode with checkpoints off: its log holds the committed inserts and a
    deletion; both files are copied while the connection holds them."""
    db = open_store(path, 1024)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA wal_autocheckpoint=0")
    db.execute("CREATE TABLE call (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, "
               "date INTEGER, duration REAL, flags INTEGER)")
    db.execute("BEGIN")
    for i in range(1, 25):
        db.execute("INSERT INTO call (address, date, duration, flags) VALUES (?, ?, ?, ?)",
                   ("+1555%07d" % i, BASE_TIME + i, 12.5 * i, i % 4))
    db.execute("COMMIT")
    db.execute("DELETE FROM call WHERE ROWID IN (3, 4, 10, 22)")
    with open(path, "rb") as f:
        data = f.read()
    with open(path + "-wal", "rb") as f:
        log = f.read()
    db.close()
    return data + LOG_MARKER + log


SCHEMA_SEEDS = [
    ("sms-like-1024.db", 1024, sms_like),
    ("notes-like-512.db", 512, notes_like),
]


def write_schema_seeds(out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, page_size, build in SCHEMA_SEEDS:
            path = os.path.join(tmp, name)
            db = open_store(path, page_size)
            build(db, random.Random(name))
            db.close()
            with open(path, "rb") as f:
                data = f.read()
            save_schema_seed(out, name, data)
        save_schema_seed(out, "wal-1024.db+log",
                         wal_store(os.path.join(tmp, "wal.db"), random.Random("wal")))


def save_schema_seed(out, name, data):
    if len(data) > MAX_SCHEMA_SEED:
        sys.exit("%s: %d bytes, more than %d" % (name, len(data), MAX_SCHEMA_SEED))
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    print("%-26s %6d bytes" % (name, len(data)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "corpus",
                                                              "sqlite_page_fuzz")
    schema_out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "corpus",
                                                                     "schema_carve_fuzz")
    write_schema_seeds(schema_out)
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
