#!/usr/bin/python3
"""Makes EPUBs of small test books with the real program, checks each with epubcheck (no error,
no warning) and reads each back with EbookLib: title, author and table of contents in order.

Usage: check_books.py PROGRAM [EPUBCHECK_JAR]
"""
import os
import subprocess
import sys
import tempfile
import warnings

from ebooklib import epub

PROGRAM = sys.argv[1]
JAR = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/java/epubcheck.jar"


def crlf(text):
    return text.replace("\n", "\r\n")


# name: (bytes, author, table of contents as (title, [children]))
BOOKS = {
    "卷与章": (
        crlf("卷与章\n作者：林某\n简介：一段简介。\n\n第一卷 少年游\n卷首语。\n"
             "第一章 出山\n他下山了。\n第二章 入城\n城里很热闹。\n"
             "第二卷 江湖远\n第三章 风雨\n雨下了一夜。\n番外一 旧事\n后记\n写完了。\n").encode("gbk"),
        "林某",
        [("卷与章", []),
         ("第一卷 少年游", [("第一章 出山", []), ("第二章 入城", [])]),
         ("第二卷 江湖远", [("第三章 风雨", []), ("番外一 旧事", []), ("后记", [])])]),
    "字库外": (
        ("作者:石某\n第一章 𠀀与㐀\n一个GBK没有的字：𠀀，还有㐀。\n第二章 尾\n完。\n").encode("gb18030"),
        "石某",
        [("字库外", []), ("第一章 𠀀与㐀", []), ("第二章 尾", [])]),
    "十六位": (
        b"\xff\xfe" + "序章\n开端。\n第1章 起\n正文 & <标记>。\n终章\n结束。\n".encode("utf-16-le"),
        None,
        [("序章", []), ("第1章 起", []), ("终章", [])]),
    "带标记": (
        b"\xef\xbb\xbf" + "楔子\n很久以前。\n第一回 开篇\n说书人开口了。\n".encode("utf-8"),
        None,
        [("楔子", []), ("第一回 开篇", [])]),
    "无标题": (
        crlf("这是一本没有章节标题的书，每一行都是正文。\n" * 1200).encode("gbk"),
        None,
        [("第1部分", []), ("第2部分", []), ("第3部分", [])]),
    "像标题": (
        crlf("第一章 课堂\n他说到第三章节课，大家都笑了。\n第一部门的人也来了。\n"
             "第三章节课\n第二章 放学\n回家了。\n").encode("gbk"),
        None,
        [("第一章 课堂", []), ("第二章 放学", [])]),
}


def toc_of(items):
    result = []
    for item in items:
        if isinstance(item, tuple):
            section, children = item
            result.append((section.title, toc_of(children)))
        else:
            result.append((item.title, []))
    return result


def main():
    warnings.simplefilter("ignore")  # EbookLib's notices about its future defaults
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        names = []
        for name, (data, _, _) in BOOKS.items():
            with open(os.path.join(folder, name + ".txt"), "wb") as book:
                book.write(data)
            names.append(name + ".txt")
        run = subprocess.run([PROGRAM, "--epub"] + names, cwd=folder, capture_output=True,
                             text=True, check=False)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            return 1
        for name, (data, author, toc) in BOOKS.items():
            path = os.path.join(folder, name + ".epub")
            check = subprocess.run(["java", "-jar", JAR, path], capture_output=True, text=True,
                                   check=False)
            summary = check.stdout + check.stderr
            if check.returncode != 0 or "No errors or warnings detected" not in summary:
                failures.append(f"{name}: epubcheck:\n{summary}")
            book = epub.read_epub(path)  # its table of contents from the NCX
            from_nav = epub.read_epub(path, {"ignore_ncx": True})
            title = book.get_metadata("DC", "title")
            if [t for t, _ in title] != [name]:
                failures.append(f"{name}: title {title}")
            creators = [c for c, _ in book.get_metadata("DC", "creator")]
            if creators != ([author] if author else []):
                failures.append(f"{name}: author {creators}, expected {author}")
            languages = [c for c, _ in book.get_metadata("DC", "language")]
            if languages != ["zh"]:
                failures.append(f"{name}: language {languages}")
            if toc_of(book.toc) != toc:
                failures.append(f"{name}: NCX {toc_of(book.toc)}, expected {toc}")
            if toc_of(from_nav.toc) != toc:
                failures.append(f"{name}: nav {toc_of(from_nav.toc)}, expected {toc}")
            if data != open(os.path.join(folder, name + ".txt"), "rb").read():
                failures.append(f"{name}: the book itself changed")
        # The character GBK lacks reached the page.
        pages = epub.read_epub(os.path.join(folder, "字库外.epub")).get_items_of_type(9)
        if not any("𠀀" in page.get_content().decode("utf-8") for page in pages):
            failures.append("字库外: 𠀀 was lost")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(BOOKS)} books checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
