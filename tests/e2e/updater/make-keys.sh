#!/usr/bin/env bash
# Makes what the update tests' server needs in DIR: a throwaway certificate authority and a server certificate for
# 127.0.0.1 (ca.pem, server.pem, server.key), and a signing key without a password (sign.key, sign.pub). Keeps
# what is already there, so the build configured with them is not made again.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
if [ ! -f server.pem ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Quor test CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >san.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 \
    -extfile san.ext 2>/dev/null
  rm -f server.csr san.ext ca.srl
fi
if [ ! -f sign.pub ]; then
  minisign -G -W -f -p sign.pub -s sign.key >/dev/null
fi
