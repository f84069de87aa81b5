#!/usr/bin/python3
"""Makes the Word files of the tests that cannot be saved from memo.rtf
with a plain conversion (run in this folder; LibreOffice 7.4):

  linked-address.doc   a Word 97-2003 file whose picture is linked to
                       http://127.0.0.1:65000/linked-picture.png (the tests
                       put their own server's port in place of 65000)
  memo-protected.doc   memo.rtf saved as Word 97-2003 with the password
                       "secret" (needs LibreOffice's python3-uno)
  memo-protected.docx  a compound file holding the two streams of a Word
                       2007 or later file saved with a password
                       ("EncryptionInfo" and "EncryptedPackage"); their
                       contents are not a real encryption
"""
import hashlib, os, struct, subprocess, sys, tempfile, time, zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def linked_address_doc():
    document = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
        'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>'
        '<w:p><w:r><w:t>A picture linked to an address</w:t></w:r></w:p>'
        '<w:p><w:r><w:drawing><wp:inline><wp:extent cx="381000" cy="285750"/><wp:docPr id="1" name="Picture 1"/>'
        '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
        '<pic:nvPicPr><pic:cNvPr id="1" name="linked-picture.png"/><pic:cNvPicPr/></pic:nvPicPr>'
        '<pic:blipFill><a:blip r:link="rId1"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
        '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="381000" cy="285750"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>'
        '</wp:inline></w:drawing></w:r></w:p></w:body></w:document>')
    parts = {
        '[Content_Types].xml':
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
            'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
            'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/'
            'document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.'
            'main+xml"/></Types>',
        '_rels/.rels':
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            '2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="word/document.xml"/></Relationships>',
        'word/document.xml': document,
        'word/_rels/document.xml.rels':
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            '2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/image" Target="http://127.0.0.1:65000/linked-picture.png" TargetMode="External"/>'
            '</Relationships>',
    }
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, 'linked-address.docx')
        with zipfile.ZipFile(source, 'w', zipfile.ZIP_DEFLATED) as z:
            for name, text in parts.items():
                z.writestr(name, text)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                        '--convert-to', 'doc:MS Word 97', '--outdir', HERE, source], check=True)


def protected_doc():
    import uno
    from com.sun.star.beans import PropertyValue

    def props(**values):
        out = []
        for name, value in values.items():
            p = PropertyValue()
            p.Name, p.Value = name, value
            out.append(p)
        return tuple(out)

    profile = tempfile.mkdtemp()
    pipe = 'tessaline_fixtures_%d' % os.getpid()
    office = subprocess.Popen(['soffice', '--headless', '--norestore', '--nologo',
                               '-env:UserInstallation=file://' + profile, '--accept=pipe,name=%s;urp;' % pipe])
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        for _ in range(120):
            try:
                context = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
                break
            except Exception:
                time.sleep(0.5)
        desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.join(HERE, 'memo.rtf')), '_blank', 0,
                                           props(Hidden=True))
        doc.storeToURL(uno.systemPathToFileUrl(os.path.join(HERE, 'memo-protected.doc')),
                       props(FilterName='MS Word 97', Password='secret'))
        doc.close(True)
    finally:
        office.kill()
        office.wait()


def protected_docx():
    """A version 3 compound file: header, one allocation table sector, one
    directory sector, then the two streams (each 4 KB or more, so none is in
    the mini stream)."""
    free, end, fat_sector = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><encryption xmlns="http://schemas.microsoft.com/'
           'office/2006/encryption"><keyData saltSize="16" blockSize="16" keyBits="256" hashSize="64" '
           'cipherAlgorithm="AES" cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue=""/>'
           '</encryption>').encode()
    info = struct.pack('<HHI', 4, 4, 0x40) + xml
    info += b' ' * (4096 - len(info))
    noise = b''.join(hashlib.sha256(b'%d' % i).digest() for i in range(256))
    package = struct.pack('<Q', 4398) + noise
    streams = [('EncryptionInfo', info), ('EncryptedPackage', package)]
    fat = [fat_sector, end]
    data = b''
    starts = []
    for _, content in streams:
        content += b'\0' * (-len(content) % 512)
        count = len(content) // 512
        first = len(fat)
        starts.append(first)
        fat += [first + i + 1 for i in range(count - 1)] + [end]
        data += content
    fat += [free] * (128 - len(fat))

    def entry(name, kind, child, right, start, size):
        encoded = name.encode('utf-16-le') + b'\0\0'
        return (encoded.ljust(64, b'\0') + struct.pack('<HBBIII', len(encoded), kind, 1, free, right, child) +
                b'\0' * 36 + struct.pack('<IQ', start, size))

    directory = (entry('Root Entry', 5, 1, free, end, 0) +
                 entry('EncryptionInfo', 2, free, 2, starts[0], len(streams[0][1])) +
                 entry('EncryptedPackage', 2, free, free, starts[1], len(streams[1][1])) +
                 b'\0' * 64 + struct.pack('<HBBIII', 0, 0, 0, free, free, free) + b'\0' * 52)
    header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16 +
              struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6 +
              struct.pack('<IIIIIIIII', 0, 1, 1, 0, 4096, end, 0, end, 0) +
              struct.pack('<I', 0) + struct.pack('<I', free) * 108)
    with open(os.path.join(HERE, 'memo-protected.docx'), 'wb') as out:
        out.write(header + struct.pack('<128I', *fat) + directory + data)


if __name__ == '__main__':
    linked_address_doc()
    protected_docx()
    protected_doc()
