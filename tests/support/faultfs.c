// A writable pass-through file system for tests, whose fsync can be made to
// fail: what a disk that loses writes, a full network share or a broken
// USB stick reports only when the data is written out.
//
//     faultfs BACKING MOUNTPOINT FSYNC_ERRNO [nfc]
//
// Every request goes to the folder BACKING; fsync (and fdatasync) of a
// file answers FSYNC_ERRNO when it is not 0, and does the real sync when it
// is. With "nfc", the status of a name that the backing folder does not
// hold is that of the one entry of its folder with the same Normalization
// Form C, as a Mac's file system finds a name however it is composed. Stays
// in the foreground and serves one request at a time. A read of a file whose
// name begins with "eio-", past its first 64 KiB, answers EIO, as a disk
// with a bad sector does; unmount with
// `umount MOUNTPOINT` (or `fusermount3 -u`).
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

static int backingFd = -1;
static int fsyncError = 0;
static int foldComposition = 0;

// The path below the backing folder: "." for the root.
static const char* relative(const char* path)
{
    return path[1] == '\0' ? "." : path + 1;
}

static void* fault_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    // Every status call reaches the backing folder, as the tests look there
    // too.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    return NULL;
}

// The name's Normalization Form C, in UTF-16; 0 where it is not UTF-8.
static int32_t composed(const char* name, UChar* out, int32_t capacity)
{
    UChar text[1024];
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(text, 1024, &length, name, -1, &status);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return 0;
    length = unorm2_normalize(nfc, text, length, out, capacity, &status);
    return U_SUCCESS(status) ? length : 0;
}

// The status of the one entry of the path's folder whose name composes as
// the path's last name does.
static int composedAlike(const char* path, struct stat* st)
{
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", relative(path));
    char* slash = strrchr(folder, '/');
    const char* leaf = slash ? slash + 1 : folder;
    UChar want[1024], form[1024];
    const int32_t wantLength = composed(leaf, want, 1024);
    if (slash)
        *slash = '\0';
    const int fd = openat(backingFd, slash ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? NULL : fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return -ENOENT;
    }
    int found = 0;
    struct dirent* entry;
    while (wantLength > 0 && (entry = readdir(dir)) != NULL) {
        const int32_t length = composed(entry->d_name, form, 1024);
        if (length == wantLength && memcmp(form, want, (size_t)length * sizeof(UChar)) == 0
            && fstatat(dirfd(dir), entry->d_name, st, AT_SYMLINK_NOFOLLOW) == 0)
            ++found;
    }
    closedir(dir);
    return found == 1 ? 0 : -ENOENT;
}

static int fault_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    if (fi)
        return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
    if (fstatat(backingFd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    if (errno == ENOENT && foldComposition)
        return composedAlike(path, st);
    return -errno;
}

static int fault_readlink(const char* path, char* buf, size_t size)
{
    const ssize_t n = readlinkat(backingFd, relative(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int fault_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(backingFd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        struct stat st = {0};
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buf, entry->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int fault_mknod(const char* path, mode_t mode, dev_t rdev)
{
    return mknodat(backingFd, relative(path), mode, rdev) == 0 ? 0 : -errno;
}

static int fault_mkdir(const char* path, mode_t mode)
{
    return mkdirat(backingFd, relative(path), mode) == 0 ? 0 : -errno;
}

static int fault_unlink(const char* path)
{
    return unlinkat(backingFd, relative(path), 0) == 0 ? 0 : -errno;
}

static int fault_rmdir(const char* path)
{
    return unlinkat(backingFd, relative(path), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

static int fault_symlink(const char* target, const char* path)
{
    return symlinkat(target, backingFd, relative(path)) == 0 ? 0 : -errno;
}

static int fault_rename(const char* from, const char* to, unsigned int flags)
{
    return renameat2(backingFd, relative(from), backingFd, relative(to), flags) == 0 ? 0 : -errno;
}

static int fault_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (fi)
        return fchmod((int)fi->fh, mode) == 0 ? 0 : -errno;
    return fchmodat(backingFd, relative(path), mode, 0) == 0 ? 0 : -errno;
}

static int fault_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    if (fi)
        return fchown((int)fi->fh, uid, gid) == 0 ? 0 : -errno;
    return fchownat(backingFd, relative(path), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fault_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
    const int fd = openat(backingFd, relative(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int result = ftruncate(fd, size) == 0 ? 0 : -errno;
    close(fd);
    return result;
}

static int fault_utimens(const char* path, const struct timespec times[2],
                         struct fuse_file_info* fi)
{
    if (fi)
        return futimens((int)fi->fh, times) == 0 ? 0 : -errno;
    return utimensat(backingFd, relative(path), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fault_open(const char* path, struct fuse_file_info* fi)
{
    const int fd = openat(backingFd, relative(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fault_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = openat(backingFd, relative(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fault_read(const char* path, char* buf, size_t size, off_t offset,
                      struct fuse_file_info* fi)
{
    const char* name = strrchr(path, '/');
    if (strncmp(name ? name + 1 : path, "eio-", 4) == 0 && offset + (off_t)size > 65536)
        return -EIO;
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int fault_write(const char* path, const char* buf, size_t size, off_t offset,
                       struct fuse_file_info* fi)
{
    (void)path;
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int fault_statfs(const char* path, struct statvfs* st)
{
    (void)path;
    return fstatvfs(backingFd, st) == 0 ? 0 : -errno;
}

static int fault_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fault_fsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)path;
    if (fsyncError)
        return -fsyncError;
    const int fd = (int)fi->fh;
    return (datasync ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .getattr = fault_getattr,
    .readlink = fault_readlink,
    .mknod = fault_mknod,
    .mkdir = fault_mkdir,
    .unlink = fault_unlink,
    .rmdir = fault_rmdir,
    .symlink = fault_symlink,
    .rename = fault_rename,
    .chmod = fault_chmod,
    .chown = fault_chown,
    .truncate = fault_truncate,
    .open = fault_open,
    .read = fault_read,
    .write = fault_write,
    .statfs = fault_statfs,
    .release = fault_release,
    .fsync = fault_fsync,
    .readdir = fault_readdir,
    .init = fault_init,
    .create = fault_create,
    .utimens = fault_utimens,
};

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "nfc") == 0)) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT FSYNC_ERRNO [nfc]\n", argv[0]);
        return 2;
    }
    backingFd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backingFd < 0) {
        perror(argv[1]);
        return 1;
    }
    fsyncError = atoi(argv[3]);
    foldComposition = argc == 5;
    // Files are created with the caller's mode as it is asked for.
    umask(0);

    char* options[] = {argv[0], "-o", "fsname=faultfs,default_permissions", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, options);
    struct fuse* fuse = fuse_new(&args, &operations, sizeof operations, NULL);
    if (!fuse)
        return 1;
    int status = 1;
    if (fuse_mount(fuse, argv[2]) == 0) {
        struct fuse_session* session = fuse_get_session(fuse);
        fuse_set_signal_handlers(session);
        status = fuse_session_loop(session) == 0 ? 0 : 1;
        fuse_remove_signal_handlers(session);
        fuse_unmount(fuse);
    }
    fuse_destroy(fuse);
    return status;
}
