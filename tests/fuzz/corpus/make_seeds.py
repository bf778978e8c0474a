#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora (tests/fuzz/corpus/<target>/): small valid inputs, among
them tables and index files written by other programs, and damaged variants of them.

    /usr/bin/python3 tests/fuzz/corpus/make_seeds.py [SHARED_DIR]

SHARED_DIR (default ../shared beside the project) holds fixtures/cdx, tables and index files
written by another xBase engine; FoxPro tables with memo files are written by python3-dbf.  The
input format of each target is described at the top of its source (tests/fuzz/fuzz_*.cpp).
"""
import os
import shutil
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SHARED = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, '..', 'shared')
CDX = os.path.join(SHARED, 'fixtures', 'cdx')


def target(name):
    d = os.path.join(HERE, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


def put(d, name, data):
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def patched(data, at, new):
    b = bytearray(data)
    b[at:at + len(new)] = new
    return bytes(b)


# ---- fuzz_dbf --------------------------------------------------------------------------------
MEMO = b'\0XBMEMO\0'
d = target('fuzz_dbf')

small = read(os.path.join(CDX, 'small.dbf'))
put(d, 'other_small', b'\0' + small)
put(d, 'other_small_cut_in_records', b'\0' + small[:150])
put(d, 'other_small_header_too_long', b'\0' + patched(small, 8, struct.pack('<H', 99)))
people = read(os.path.join(CDX, 'people.dbf'))
hdr, rec = struct.unpack('<HH', people[8:12])
put(d, 'other_people_first_records', b'\0' + people[:hdr + 20 * rec])  # the count says 1000

import dbf  # python3-dbf

with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, 'fox.dbf')
    t = dbf.Table(path, 'nazwa C(10); kwota N(8,2); data D; ok L; opis M', dbf_type='fp', codepage='cp852')
    t.open(dbf.READ_WRITE)
    t.append(('alpha', 1.5, dbf.Date(2024, 1, 2), True, 'first memo'))
    t.append(('beta', -2.25, None, False, 'a second memo, longer than one block: ' + 'x' * 100))
    t.append(('gamma', 3, dbf.Date(2024, 1, 4), None, 'third'))
    dbf.delete(t[1])
    t.close()
    fox, fpt = read(path), read(os.path.join(tmp, 'fox.fpt'))
fhdr, frec = struct.unpack('<HH', fox[8:10] + fox[10:12])
put(d, 'other_fox_memo', b'\0' + fox + MEMO + fpt)
variants = {
    'next_free_zero': (fox, patched(fpt, 0, struct.pack('>I', 0))),
    'next_free_inside_data': (fox, patched(fpt, 0, struct.pack('>I', 8))),
    'next_free_wraps': (fox, patched(fpt, 0, struct.pack('>I', 0xFFFFFFFA))),
    'block_size_0': (fox, patched(fpt, 6, struct.pack('>H', 0))),
    'block_size_1': (fox, patched(fpt, 6, struct.pack('>H', 1))),
    'block_size_16': (fox, patched(fpt, 6, struct.pack('>H', 16))),
    'block_size_65535': (fox, patched(fpt, 6, struct.pack('>H', 65535))),
    'memo_cut_in_header': (fox, fpt[:100]),
    'width_255': (patched(fox, 32 + 16, b'\xff'), fpt),
    'record_length_short': (patched(fox, 10, struct.pack('<H', frec - 1)), fpt),
    'header_length_plus_one': (patched(fox, 8, struct.pack('<H', fhdr + 1)), fpt),
    'header_length_plus_record': (patched(fox, 8, struct.pack('<H', fhdr + frec)), fpt),
    'deleted_flag_x': (patched(fox, fhdr + frec, b'X'), fpt),
    'count_one_ahead': (patched(fox, 4, struct.pack('<I', 4)), fpt),
    'dbase_dbt_version': (patched(fox, 0, b'\x83'), fpt),
}
for name, (t, m) in variants.items():
    put(d, 'other_fox_' + name, b'\0' + t + MEMO + m)

# The target's own template (odd first byte): intact, and damaged by (offset high, offset low,
# byte) patches; the table is 647 bytes (header 520, 3 records of 42), its memo file follows.
# The first patch goes past both files, so that its byte does not cut the table.
MEMO_AT = 647
NOOP = bytes([0xFF, 0xFF, 0xFF])


def patch(off, byte):
    return bytes([off >> 8, off & 0xFF, byte])


put(d, 'template', b'\x01')
put(d, 'template_next_free_zero', b'\x01' + NOOP + b''.join(patch(MEMO_AT + i, 0) for i in range(4)))
put(d, 'template_next_free_8', b'\x01' + NOOP + patch(MEMO_AT + 3, 8) + patch(MEMO_AT + 2, 0))
put(d, 'template_next_free_wraps', b'\x01' + NOOP + b''.join(patch(MEMO_AT + i, v) for i, v in enumerate(b'\xff\xff\xff\xfa')))
put(d, 'template_block_size_1', b'\x01' + NOOP + patch(MEMO_AT + 6, 0) + patch(MEMO_AT + 7, 1))
put(d, 'template_block_size_65535', b'\x01' + NOOP + patch(MEMO_AT + 6, 0xFF) + patch(MEMO_AT + 7, 0xFF))
put(d, 'template_width_255', b'\x01' + NOOP + patch(32 + 16, 0xFF))
put(d, 'template_cut_in_records', b'\x01' + patch(600, 0))
put(d, 'template_flag_of_record_2', b'\x01' + NOOP + patch(520 + 42, ord('#')))

# ---- fuzz_cdx --------------------------------------------------------------------------------
d = target('fuzz_cdx')
scdx = read(os.path.join(CDX, 'small.cdx'))
put(d, 'other_small', b'\0' + scdx)
put(d, 'other_small_character', b'\2' + scdx)
put(d, 'other_small_shared', b'\4' + scdx)
put(d, 'other_small_cut', b'\0' + scdx[:1536])
put(d, 'other_small_root_off_grid', b'\0' + patched(scdx, 0, struct.pack('<I', 0x201)))
put(d, 'template', b'\x01')
put(d, 'template_patched', b'\x01' + bytes([0x00, 0x10, 0xFF, 0x02, 0x00, 0x00, 0x04, 0x0C, 0x7F]))
put(d, 'template_cut', b'\x01' + bytes([0x00, 0x80, 0x01]))

# ---- fuzz_cdx_write --------------------------------------------------------------------------
d = target('fuzz_cdx_write')
appends = bytes([0, 1, 50, 0, 2, 60, 0, 3, 70])
replaces = bytes([1, 5, 200, 1, 9, 10, 2, 7, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0])
put(d, 'changes_exclusive', b'\x00\x00' + appends + replaces)
put(d, 'changes_shared', b'\x01\x00' + appends + replaces)
put(d, 'many_appends', b'\x00\x00' + bytes([0, 9, 9]) * 60)
put(d, 'free_list_head_patched', b'\x01\x01' + bytes([0x00, 0x04, 0x06]) + bytes([0, 9, 9]) * 60)
put(d, 'leaf_count_patched', b'\x00\x02' + bytes([0x08, 0x02, 0x00, 0x08, 0x03, 0x00]) + appends + replaces)
put(d, 'page_pointer_patched', b'\x01\x01' + bytes([0x10, 0x1F, 0x7F]) + appends + replaces)

# ---- fuzz_expr -------------------------------------------------------------------------------
d = target('fuzz_expr')
exprs = {
    'field_function': 'DAJ("03---3") + " " + TRIM(nazwisko)',
    'iif': 'IIF(kdu_xml, PADR(x, 10), STR(kwota, 12, 2))',
    'block': '{|a, b| a + b, {|c| c * a}}',
    'alias': 'main->nr_ewid == kedudane->(FIELDGET(1)) .AND. !DELETED()',
    'macro': '&name. + &(UPPER("x")) + konto&nr_banku',
    'arrays': '{1, {2, "a"}, NIL}[2][1] + a[1, 2]:value',
    'assignments': 'a := b += c ++',
    'long_chain': '+'.join(['1'] * 300),
    'long_and': ' .AND. '.join(['.T.'] * 300),
    'nested': '(' * 40 + '1' + ')' * 40,
    'deep': '(' * 400 + '1' + ')' * 400,
    'texts': '"a" + [b] + \'c\' $ "abc"',
    'dates': 'CTOD("31.12.2024") - DATE() >= 0 .OR. YEAR(d) = 2024',
}
for name, text in exprs.items():
    put(d, name, text.encode())

# ---- fuzz_memfile ----------------------------------------------------------------------------
d = target('fuzz_memfile')


def entry(name, type_, b16, b17, payload):
    h = bytearray(32)
    h[0:len(name)] = name
    h[11] = type_
    h[16] = b16
    h[17] = b17
    return bytes(h) + payload


text = entry(b'KDU_DIR', 0xC3, 6, 0, b'C:\\KD\0')
number = entry(b'KDU_ILE', 0xCE, 10, 2, struct.pack('<d', 12.5))
date = entry(b'KDU_DATA', 0xC4, 8, 0, struct.pack('<d', 2460311.0))
logical = entry(b'KDU_XML', 0xCC, 1, 0, b'\x01')
put(d, 'every_type', text + number + date + logical + b'\x1a')
put(d, 'empty', b'\x1a')
put(d, 'no_end_mark', text + number)
put(d, 'text_cut', text[:40])
put(d, 'unknown_type', entry(b'X', 0xC1, 1, 0, b'\x01') + b'\x1a')
put(d, 'long_text', entry(b'KDU_EMPTYK', 0xC3, 0x01, 0x01, b'y' * 256 + b'\0') + b'\x1a')

# ---- fuzz_pictures ---------------------------------------------------------------------------
d = target('fuzz_pictures')
pictures = {
    'number_template': b'\x01' + b'1234.567\0' + b'999,999.99',
    'number_functions': b'\x05' + b'-12.5\0' + b'@E 9999.99',
    'text_r': b'\x00' + b'1234567890\0' + b'@R 999-999-99-99',
    'text_upper': b'\x04' + b'kowalski\0' + b'@!',
    'date': b'\x02' + b'31.12.2024\0' + b'@D',
    'logical': b'\x03' + b'T\0' + b'Y',
    'garbage_number': b'\x01' + b'12abc..3\0' + b'99.9',
    'long_value': b'\x01' + b'9' * 40 + b'\0' + b'9' * 10,
}
for name, data in pictures.items():
    put(d, name, data)

# ---- fuzz_update_script ----------------------------------------------------------------------
# First byte: 0 the stored form (every byte c as 255 - c, with the sum line the updater writes),
# 1 plain text; then the script file.  Real scripts: the demo's update, a conversion per company,
# copy sections, the end section; and damaged forms of them.
import zlib


def stored(plain, with_sum=True):
    text = plain.rstrip(b'\x1a')
    if with_sum:
        if text and not text.endswith(b'\n'):
            text += b'\r\n'
        text += b';crc=%08X\r\n' % (zlib.crc32(text) & 0xffffffff)
    return bytes(255 - c for c in text)


def crlf(lines):
    return b''.join(l.encode('latin-1') + b'\r\n' for l in lines)


d = target('fuzz_update_script')
scripts = {
    'demo': crlf([
        '; Aktualizacja instalacji demonstracyjnej z wersji 1.0 do wersji 1.1.',
        '[wer]', 'u_zm1=EXE\\wersja.mem|wersja', 'warunek={|| u_zm1 == "1.0"}',
        '[copy]', 'NOWOSCI.TXT|EXE\\NOWOSCI.TXT',
        '[dbase]', 'src_base=ZAKLAD.DBF|nowy', 'dst_base=FIRMA01\\ZAKLAD.DBF|stary',
        'index=nowy|ZAKL_NAZ|UPPER(nazwa)', 'index=nowy|ZAKL_MIA|miasto+zaklad',
        'war_we={|| stary->(FIELDPOS("OPIS")) == 0}', 'base_blok={|| nowy->(_DB_ZAP()), .T.}',
        'rek_pocz={|| DBSELECTAREA("stary"), DBGOTOP(), .T.}',
        'rek_blok={|| nowy->(DBAPPEND()), nowy->(WRITE_REKORD(stary->(READ_REKORD())))}',
        'kon_copy=ZAKLAD.DBF|FIRMA01\\ZAKLAD.DBF', 'kon_copy=ZAKL_NAZ.CDX|FIRMA01\\ZAKL_NAZ.CDX',
        '-', '[wer]', 'u_zm1=EXE\\wersja.mem|wersja|1.1',
        '[koniec]', 'ok={|| KOM({"Aktualizacja do wersji 1.1 zakonczona."})}',
        'blad={|| KOM("Aktualizacja nie zostala wykonana.")}']),
    'per_company': crlf([
        '[dbase]', 'STATUS=+PRZEDS', 'src_base=ZAKLAD.DBF|nowy', 'dst_base=ZAKLAD.DBF|stary|PRZEDS',
        "rek_blok={|| nowy->opis := TRIM(stary->nazwa) + '/' + ALLTRIM(PRZEDS->przeds)}",
        'kon_copy=ZAKLAD.DBF|ZAKLAD.DBF', 'kon_copy=ZAKLAD.FPT|ZAKLAD.FPT', '-']),
    'copies': crlf([
        '[copy]', 'A.TXT|B.TXT|RA|20240101|12:00:00|{|| .T.}', 'STATUS=+PRZEDS', 'T.DBF|*T.DBF',
        'T.FPT|T.FPT', 'STATUS=-PRZEDS', '[copy_in_src]', 'X|Y', '[copy_in_dst]', 'exe\\x|exe\\y']),
    'lf_only_polish': '[koniec]\nok={|| KOM("Zako\u0144czono")}\n; koniec\n'.encode('cp852'),
    'no_last_end': b'[koniec]\r\nblok={|| .T.}',
    'eof_mark': b'[koniec]\r\nblok={|| .T.}\r\n\x1a',
}
for name, plain in scripts.items():
    put(d, name + '.stored', b'\x00' + stored(plain))
    put(d, name + '.plain', b'\x01' + plain)
put(d, 'demo.stored_without_sum', b'\x00' + stored(scripts['demo'], False))
flipped = bytearray(stored(scripts['demo']))
for k in range(20):
    flipped[(k * 37 + 5) % (len(flipped) - 16)] ^= 0x04
put(d, 'demo.flipped', b'\x00' + bytes(flipped))
put(d, 'plain_read_stored', b'\x00' + scripts['copies'])
put(d, 'empty', b'\x00')
put(d, 'junk', b'\x01' + b'to nie jest skrypt\r\n[kopia]\r\n')
put(d, 'control', b'\x01' + b'[wer]\r\n\x07\r\n')
