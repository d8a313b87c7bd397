#pragma once

#include "peers/mosquittopeer.h"

#include <gtest/gtest.h>

// A fixture whose suite shares one broker: started before the suite's first
// test, stopped after its last. A test's SetUp skips without mosquitto and
// fails when `sharedStarted` is false.
class BrokerSuiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!MosquittoPeer::available())
            return;
        shared = new MosquittoPeer;
        sharedStarted = shared->start();
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    static inline MosquittoPeer* shared = nullptr;
    static inline bool sharedStarted = false;

    // A broker of its own whose certificate names another host only.
    static MosquittoPeer::Options anotherHostsCertificate()
    {
        MosquittoPeer::Options options;
        options.certificateNames = {QStringLiteral("broker.example.test")};
        options.loopbackNames = false;
        return options;
    }
};
