#!/usr/bin/python3
"""mkinitramfs.py KERNEL-FOLDER BUSYBOX INIT OUT-FOLDER

Makes the emulated machine's boot files in OUT-FOLDER:
  initramfs  a newc cpio archive: busybox, the init script and the kernel
             modules the guest needs, ordered so that each comes after the
             modules it depends on (read from each module's depends= field)
  vmlinux    the uncompressed kernel (the ELF inside the bzImage's XZ
             payload), which qemu boots through its PVH entry; when it cannot
             be had, the file kernel-path names the bzImage instead.
             vmlinux.key holds the SHA-256 of the bzImage it came from: a
             new kernel makes it again, so that the kernel and its modules
             always come from the same package
The initramfs is made anew on every run.
"""

import glob
import hashlib
import lzma
import os
import sys

# The modules the guest loads: 9p root, overlay, PPP on a serial line.
WANTED = ["9p", "9pnet_virtio", "virtio_pci", "overlay", "ppp_async"]


def fail(message):
    sys.stderr.write("mkinitramfs: %s\n" % message)
    sys.exit(1)


def modinfo_field(data, field):
    key = b"\0" + field + b"="
    at = data.find(key)
    if at < 0:
        return None
    start = at + len(key)
    return data[start:data.index(b"\0", start)].decode()


def module_order(kernel_dir):
    paths = {}
    for path in glob.glob(os.path.join(kernel_dir, "lib/modules/*/kernel/**/*.ko"),
                          recursive=True):
        paths[os.path.basename(path)[:-3].replace("-", "_")] = path
    order = []

    def visit(name, chain):
        if name in order:
            return
        if name in chain:
            fail("modules depend on each other in a ring: %s" % " ".join(chain))
        if name not in paths:
            fail("kernel module %s is missing from %s" % (name, kernel_dir))
        with open(paths[name], "rb") as f:
            deps = modinfo_field(f.read(), b"depends") or ""
        for dep in filter(None, deps.split(",")):
            visit(dep.replace("-", "_"), chain + [name])
        order.append(name)

    for name in WANTED:
        visit(name, [])
    return [(name, paths[name]) for name in order]


class Cpio:
    def __init__(self):
        self.parts = []
        self.ino = 1

    def add(self, name, mode, data=b"", rdev=(0, 0)):
        name_bytes = name.encode() + b"\0"
        header = "070701" + "".join("%08X" % v for v in (
            self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
            len(name_bytes), 0))
        self.ino += 1
        self.parts.append(header.encode() + name_bytes)
        self.pad()
        self.parts.append(data)
        self.pad()

    def pad(self):
        size = sum(len(p) for p in self.parts)
        self.parts.append(b"\0" * (-size % 4))

    def finish(self):
        self.add("TRAILER!!!", 0)
        return b"".join(self.parts)


def vmlinux_from_bzimage(bzimage):
    with open(bzimage, "rb") as f:
        data = f.read()
    at = data.find(b"\xfd7zXZ\0")
    if at < 0:
        return None
    try:
        elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[at:])
    except lzma.LZMAError:
        return None
    return elf if elf[:4] == b"\x7fELF" else None


def main():
    if len(sys.argv) != 5:
        fail("usage: mkinitramfs.py KERNEL-FOLDER BUSYBOX INIT OUT-FOLDER")
    kernel_dir, busybox, init, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)

    archive = Cpio()
    for d in ("bin", "dev", "proc", "sys", "mnt", "mnt/lower", "mnt/rw", "mnt/root",
              "modules"):
        archive.add(d, 0o40755)
    archive.add("dev/console", 0o20600, rdev=(5, 1))
    with open(busybox, "rb") as f:
        archive.add("bin/busybox", 0o100755, f.read())
    with open(init, "rb") as f:
        archive.add("init", 0o100755, f.read())
    names = []
    for i, (name, path) in enumerate(module_order(kernel_dir)):
        with open(path, "rb") as f:
            file_name = "%02d-%s.ko" % (i, name)
            archive.add("modules/" + file_name, 0o100644, f.read())
            names.append(file_name)
    archive.add("modules/order", 0o100644, ("\n".join(names) + "\n").encode())
    with open(os.path.join(out, "initramfs"), "wb") as f:
        f.write(archive.finish())

    bzimages = glob.glob(os.path.join(kernel_dir, "boot/vmlinuz-*"))
    if not bzimages:
        fail("no boot/vmlinuz-* in %s" % kernel_dir)
    if len(bzimages) > 1:
        fail("more than one boot/vmlinuz-* in %s" % kernel_dir)
    kernel = bzimages[0]
    with open(kernel, "rb") as f:
        key = hashlib.sha256(f.read()).hexdigest() + "  " + os.path.basename(kernel) + "\n"
    vmlinux = os.path.join(out, "vmlinux")
    key_path = vmlinux + ".key"
    old_key = None
    if os.path.exists(key_path):
        with open(key_path) as f:
            old_key = f.read()
    if old_key != key or not os.path.exists(vmlinux):
        for path in (key_path, vmlinux):
            if os.path.exists(path):
                os.remove(path)
        elf = vmlinux_from_bzimage(kernel)
        if elf is not None:
            with open(vmlinux, "wb") as f:
                f.write(elf)
            with open(key_path, "w") as f:
                f.write(key)
    if os.path.exists(vmlinux):
        kernel = vmlinux
    with open(os.path.join(out, "kernel-path"), "w") as f:
        f.write(kernel + "\n")


main()
