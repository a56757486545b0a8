// A read-only pass-through file system that answers every metadata request
// after a set delay, and optionally every read of file data after another,
// as a network share or a slow USB disk does, with the kernel's caches off
// so that every status call reaches it (and every open of a file reads its
// data anew). For measuring.
//
//     slowfs [--serial-lookups] SOURCE MOUNTPOINT DELAY_MICROSECONDS [READ_DELAY_MICROSECONDS]
//
// Serves up to 64 requests at once and stays in the foreground; unmount with
// `umount MOUNTPOINT` (or `fusermount3 -u`). The kernel is told that lookups
// in one folder may run in parallel, unless --serial-lookups leaves that
// off, as most FUSE servers do (sshfs among them): then the kernel sends the
// first lookups of names in one folder one at a time.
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
#include <time.h>
#include <unistd.h>

static int sourceFd = -1;
static long delayUs = 0;
static int parallelLookups = 1;
static long readDelayUs = 0;

static void sleep_for(long us)
{
    if (us <= 0)
        return;
    struct timespec t = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

static void wait_on_device(void)
{
    sleep_for(delayUs);
}

// The path below the source folder: "." for the root.
static const char* relative(const char* path)
{
    return path[1] == '\0' ? "." : path + 1;
}

static void* slow_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    // Lookups of names in one folder are served in parallel only when the
    // kernel is told so.
    if (parallelLookups && (conn->capable & FUSE_CAP_PARALLEL_DIROPS))
        conn->want |= FUSE_CAP_PARALLEL_DIROPS;
    else
        conn->want &= ~(unsigned)FUSE_CAP_PARALLEL_DIROPS;
    return NULL;
}

static int slow_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    wait_on_device();
    return fstatat(sourceFd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int slow_readlink(const char* path, char* buf, size_t size)
{
    wait_on_device();
    const ssize_t n = readlinkat(sourceFd, relative(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int slow_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    wait_on_device();
    const int fd = openat(sourceFd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

static int slow_open(const char* path, struct fuse_file_info* fi)
{
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    wait_on_device();
    const int fd = openat(sourceFd, relative(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int slow_read(const char* path, char* buf, size_t size, off_t offset,
                     struct fuse_file_info* fi)
{
    (void)path;
    sleep_for(readDelayUs);
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int slow_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static const struct fuse_operations operations = {
    .getattr = slow_getattr,
    .readlink = slow_readlink,
    .open = slow_open,
    .read = slow_read,
    .release = slow_release,
    .readdir = slow_readdir,
    .init = slow_init,
};

int main(int argc, char** argv)
{
    char* program = argv[0];
    if (argc > 1 && strcmp(argv[1], "--serial-lookups") == 0) {
        parallelLookups = 0;
        --argc;
        ++argv;
    }
    if (argc != 4 && argc != 5) {
        fprintf(stderr,
                "usage: %s [--serial-lookups] SOURCE MOUNTPOINT DELAY_MICROSECONDS "
                "[READ_DELAY_MICROSECONDS]\n",
                program);
        return 2;
    }
    sourceFd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sourceFd < 0) {
        perror(argv[1]);
        return 1;
    }
    delayUs = strtol(argv[3], NULL, 10);
    readDelayUs = argc == 5 ? strtol(argv[4], NULL, 10) : 0;

    char* options[] = {program, "-o", "ro,fsname=slowfs,default_permissions", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, options);
    struct fuse* fuse = fuse_new(&args, &operations, sizeof operations, NULL);
    if (!fuse)
        return 1;
    int status = 1;
    if (fuse_mount(fuse, argv[2]) == 0) {
        struct fuse_session* session = fuse_get_session(fuse);
        fuse_set_signal_handlers(session);
        // fuse_main would serve at most 10 requests at once, whatever it is told.
        struct fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(config, 64);
        fuse_loop_cfg_set_idle_threads(config, 64);
        status = fuse_session_loop_mt(session, config) == 0 ? 0 : 1;
        fuse_loop_cfg_destroy(config);
        fuse_remove_signal_handlers(session);
        fuse_unmount(fuse);
    }
    fuse_destroy(fuse);
    return status;
}
