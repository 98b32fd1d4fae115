#include "netns.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

QString g_problem = QStringLiteral("not set up");

QString bringLoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return QStringLiteral("socket: ") + QString::fromLocal8Bit(std::strerror(errno));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString problem;
    if (ioctl(fd, SIOCGIFFLAGS, &request) < 0)
        problem = QStringLiteral("SIOCGIFFLAGS: ") + QString::fromLocal8Bit(std::strerror(errno));
    request.ifr_flags |= IFF_UP | IFF_MULTICAST;
    if (problem.isEmpty() && ioctl(fd, SIOCSIFFLAGS, &request) < 0)
        problem = QStringLiteral("SIOCSIFFLAGS: ") + QString::fromLocal8Bit(std::strerror(errno));
    close(fd);
    return problem;
}

// A multicast group reached through the loopback device: a route for
// group/32 via lo, as "ip route add 239.255.255.250 dev lo" makes.
QString routeGroupToLoopback(const char* groupAddress)
{
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_NEWROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    request.route.rtm_table = RT_TABLE_MAIN;
    request.route.rtm_protocol = RTPROT_BOOT;
    request.route.rtm_scope = RT_SCOPE_LINK;
    request.route.rtm_type = RTN_UNICAST;
    const auto add = [&](unsigned short type, const void* data, unsigned short size) {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = RTA_LENGTH(size);
        std::memcpy(RTA_DATA(attribute), data, size);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    };
    in_addr group{};
    inet_pton(AF_INET, groupAddress, &group);
    const int loopback = int(if_nametoindex("lo"));
    add(RTA_DST, &group, sizeof(group));
    add(RTA_OIF, &loopback, sizeof(loopback));

    const int fd = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
    if (fd < 0)
        return QStringLiteral("netlink socket: ") + QString::fromLocal8Bit(std::strerror(errno));
    QString problem;
    if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        problem = QStringLiteral("netlink send: ") + QString::fromLocal8Bit(std::strerror(errno));
    } else {
        char answer[512];
        const ssize_t n = recv(fd, answer, sizeof(answer), 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        if (n < ssize_t(NLMSG_LENGTH(sizeof(nlmsgerr))) || header->nlmsg_type != NLMSG_ERROR)
            problem = QStringLiteral("netlink: no answer to the route");
        else if (const int error = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(header))->error; error != 0)
            problem = QStringLiteral("route: ") + QString::fromLocal8Bit(std::strerror(-error));
    }
    close(fd);
    return problem;
}

} // namespace

QString EnterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        g_problem = QStringLiteral("cannot make a private network namespace (unshare: ")
                    + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("); these tests need root");
    else
        g_problem = bringLoopbackUp();
    // The SSDP group, and the group NAT-PMP gateways announce to.
    for (const char* group : {"239.255.255.250", "224.0.0.1"})
        if (g_problem.isEmpty())
            g_problem = routeGroupToLoopback(group);
    return g_problem;
}

const QString& PrivateNetworkProblem()
{
    return g_problem;
}

} // namespace testing_support

int main(int argc, char** argv)
{
    // Before QCoreApplication and gtest start any thread.
    testing_support::EnterPrivateNetwork();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
