// The floor for the High level: only the work its format needs, with nothing around it. Per
// file, protect masks the first 8191 bytes in place, appends a 262-byte trailer and renames the
// file to a coded name; undo reads the trailer back, unmasks, cuts the trailer and renames back.
// One syncfs at the end stands for getting it all on disk.
//
//   high_loop p|u FOLDER
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Masking is an XOR with one byte, so the same pass both codes and restores the header.
enum { kHeader = 8191, kTrailer = 262, kMask = 0x5A };

static const char kSuffix[] = ".RN";
// Filled once in main with a fixed pattern. Undo only accepts a file whose last kTrailer bytes
// match it.
static unsigned char trailer[kTrailer];
static long done_files;

// Any failure ends the whole run with exit code 1 and leaves the files already handled as they
// are.
static void fail(const char* what, const char* name) {
    fprintf(stderr, "high_loop: %s %s: %s\n", what, name, strerror(errno));
    exit(1);
}

static void mask(unsigned char* data, ssize_t n) {
    for (ssize_t i = 0; i < n; ++i)
        data[i] ^= kMask;
}

// True only when the name is longer than the suffix and ends with it, so a file named just ".RN"
// counts as uncoded.
static int coded(const char* name) {
    const size_t n = strlen(name), s = sizeof kSuffix - 1;
    return n > s && strcmp(name + n - s, kSuffix) == 0;
}

// The name as hexadecimal digits with the suffix, as the format stores it.
static void encode(const char* name, char* out) {
    // Each byte becomes two digits, so "ab" becomes "6162.RN" and the output needs twice the
    // name's length plus the suffix.
    static const char digits[] = "0123456789ABCDEF";
    for (; *name; ++name) {
        *out++ = digits[(unsigned char)*name >> 4];
        *out++ = digits[(unsigned char)*name & 15];
    }
    strcpy(out, kSuffix);
}

// Reverses encode: the suffix is dropped and each pair of digits becomes one byte, so "6162.RN"
// gives "ab".
static void decode(const char* name, char* out) {
    const size_t n = strlen(name) - (sizeof kSuffix - 1);
    for (size_t i = 0; i + 1 < n; i += 2) {
        char pair[3] = {name[i], name[i + 1], 0};
        *out++ = (char)strtol(pair, NULL, 16);
    }
    *out = 0;
}

static void protect(int dir, const char* name) {
    unsigned char head[kHeader];
    char target[2 * NAME_MAX + sizeof kSuffix];
    const int fd = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        fail("open", name);
    struct stat st;
    // The size is taken before any write, so the trailer lands right after the original contents.
    if (fstat(fd, &st) != 0)
        fail("stat", name);
    // A file shorter than kHeader gives a short read, and only its n bytes are masked. A 100-byte
    // file has all 100 bytes masked and grows to 362 bytes.
    const ssize_t n = pread(fd, head, kHeader, 0);
    if (n < 0)
        fail("read", name);
    mask(head, n);
    if (pwrite(fd, head, (size_t)n, 0) != n || pwrite(fd, trailer, kTrailer, st.st_size) != kTrailer)
        fail("write", name);
    if (close(fd) != 0)
        fail("close", name);
    encode(name, target);
    if (renameat(dir, name, dir, target) != 0)
        fail("rename", name);
}

static void undo(int dir, const char* name) {
    unsigned char head[kHeader], tail[kTrailer];
    char target[NAME_MAX + 1];
    const int fd = openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        fail("open", name);
    struct stat st;
    // A file smaller than the trailer can't have been protected, so it stops the run.
    if (fstat(fd, &st) != 0 || st.st_size < kTrailer)
        fail("stat", name);
    const off_t length = st.st_size - kTrailer;
    if (pread(fd, tail, kTrailer, length) != kTrailer || memcmp(tail, trailer, kTrailer) != 0)
        fail("trailer", name);
    // Only bytes before the trailer are unmasked. For 362 bytes, length is 100 and 100 bytes are
    // read, the same bytes protect masked.
    const ssize_t n = pread(fd, head, length < kHeader ? (size_t)length : kHeader, 0);
    if (n < 0)
        fail("read", name);
    mask(head, n);
    // Truncating to length drops the trailer and restores the original size.
    if (pwrite(fd, head, (size_t)n, 0) != n || ftruncate(fd, length) != 0)
        fail("write", name);
    if (close(fd) != 0)
        fail("close", name);
    decode(name, target);
    if (renameat(dir, name, dir, target) != 0)
        fail("rename", name);
}

// The folder is listed whole before any rename, so that no file is met twice.
static void walk(int dir, int protecting) {
    // closedir closes the descriptor that fdopendir took over, so the listing uses a duplicate and
    // the caller's descriptor stays open for the renames and openat calls.
    const int fd = dup(dir);
    DIR* d = fd < 0 ? NULL : fdopendir(fd);
    if (!d)
        fail("list", ".");
    char** files = NULL;
    char** folders = NULL;
    size_t nfiles = 0, nfolders = 0, cap_files = 0, cap_folders = 0;
    for (struct dirent* e; (e = readdir(d));) {
        // Only entries the listing marks as folders or regular files are taken, and others,
        // including those of unknown type, are skipped. Protect picks uncoded names and undo picks
        // coded ones.
        if (e->d_type == DT_DIR) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            if (nfolders == cap_folders)
                folders = realloc(folders, (cap_folders = 2 * cap_folders + 16) * sizeof *folders);
            folders[nfolders++] = strdup(e->d_name);
        } else if (e->d_type == DT_REG && coded(e->d_name) != protecting) {
            if (nfiles == cap_files)
                files = realloc(files, (cap_files = 2 * cap_files + 16) * sizeof *files);
            files[nfiles++] = strdup(e->d_name);
        }
    }
    closedir(d);
    // The files of this folder are handled before any subfolder is entered.
    for (size_t i = 0; i < nfiles; ++i) {
        (protecting ? protect : undo)(dir, files[i]);
        ++done_files;
        free(files[i]);
    }
    for (size_t i = 0; i < nfolders; ++i) {
        const int sub = openat(dir, folders[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            fail("open", folders[i]);
        walk(sub, protecting);
        close(sub);
        free(folders[i]);
    }
    free(files);
    free(folders);
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "p") != 0 && strcmp(argv[1], "u") != 0)) {
        fprintf(stderr, "usage: high_loop p|u FOLDER\n");
        return 2;
    }
    for (int i = 0; i < kTrailer; ++i)
        trailer[i] = (unsigned char)(i * 31 + 7);
    const int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        fail("open", argv[2]);
    walk(root, argv[1][0] == 'p');
    // syncfs flushes the whole file system that holds the root, not just the files touched.
    if (syncfs(root) != 0)
        fail("syncfs", argv[2]);
    close(root);
    printf("%ld files\n", done_files);
    return 0;
}
