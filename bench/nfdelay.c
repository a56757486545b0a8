#define _GNU_SOURCE
// A set delay on packets, where the kernel has no netem queueing discipline:
// holds every packet that an iptables NFQUEUE rule sends to queue QUEUE for
// DELAY_US microseconds, then lets it go, in arrival order. One thread,
// ppoll() with a nanosecond timeout. For measuring (see sshfs_bench.sh).
//
//     nfdelay QUEUE DELAY_US
#include <arpa/inet.h>
#include <errno.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>

#define QCAP (1u << 17)
static uint32_t q_id[QCAP]; static uint64_t q_due[QCAP]; static unsigned q_head, q_tail;
static uint64_t delay_ns, held, max_depth;
static volatile sig_atomic_t stop;

static uint64_t now_ns(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec; }

static int cb(struct nfq_q_handle *qh, struct nfgenmsg *m, struct nfq_data *d, void *data) {
    (void)m; (void)data;
    struct nfqnl_msg_packet_hdr *ph = nfq_get_msg_packet_hdr(d);
    uint32_t id = ntohl(ph->packet_id);
    if (q_tail - q_head == QCAP) return nfq_set_verdict(qh, id, NF_ACCEPT, 0, NULL); // full: no delay
    q_id[q_tail % QCAP] = id; q_due[q_tail % QCAP] = now_ns() + delay_ns; q_tail++; held++;
    if (q_tail - q_head > max_depth) max_depth = q_tail - q_head;
    return 0;
}
static void on_sig(int s) { (void)s; stop = 1; }

int main(int argc, char **argv) {
    if (argc != 3) { fprintf(stderr, "usage: %s QUEUE DELAY_US\n", argv[0]); return 2; }
    int qnum = atoi(argv[1]); delay_ns = strtoull(argv[2], 0, 10) * 1000;
    prctl(PR_SET_TIMERSLACK, 1);
    signal(SIGTERM, on_sig); signal(SIGINT, on_sig);
    struct nfq_handle *h = nfq_open();
    if (!h) { perror("nfq_open"); return 1; }
    struct nfq_q_handle *qh = nfq_create_queue(h, (uint16_t)qnum, cb, NULL);
    if (!qh) { perror("nfq_create_queue"); return 1; }
    nfq_set_mode(qh, NFQNL_COPY_META, 0);
    nfq_set_queue_maxlen(qh, QCAP);
    nfq_set_queue_flags(qh, NFQA_CFG_F_FAIL_OPEN, NFQA_CFG_F_FAIL_OPEN);
    int fd = nfq_fd(h);
    nfnl_rcvbufsiz(nfq_nfnlh(h), 16 << 20);
    char buf[65536] __attribute__((aligned));
    fprintf(stderr, "nfdelay: queue %d, %llu us\n", qnum, (unsigned long long)(delay_ns / 1000));
    while (!stop) {
        uint64_t t = now_ns();
        while (q_head != q_tail && q_due[q_head % QCAP] <= t) {
            nfq_set_verdict(qh, q_id[q_head % QCAP], NF_ACCEPT, 0, NULL); q_head++;
        }
        struct timespec to, *top = NULL;
        if (q_head != q_tail) { uint64_t w = q_due[q_head % QCAP] - t; to.tv_sec = (time_t)(w / 1000000000ull); to.tv_nsec = (long)(w % 1000000000ull); top = &to; }
        struct pollfd p = { .fd = fd, .events = POLLIN };
        int r = ppoll(&p, 1, top, NULL);
        if (r < 0 && errno != EINTR) { perror("ppoll"); break; }
        if (r > 0) {
            for (;;) {   // drain everything queued
                int n = (int)recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n < 0) { if (errno == ENOBUFS) { fprintf(stderr, "nfdelay: ENOBUFS (lost packets)\n"); continue; } break; }
                nfq_handle_packet(h, buf, n);
            }
        }
    }
    while (q_head != q_tail) { nfq_set_verdict(qh, q_id[q_head % QCAP], NF_ACCEPT, 0, NULL); q_head++; }
    fprintf(stderr, "nfdelay: held %llu packets, max depth %llu\n", (unsigned long long)held, (unsigned long long)max_depth);
    nfq_destroy_queue(qh); nfq_close(h);
    return 0;
}
