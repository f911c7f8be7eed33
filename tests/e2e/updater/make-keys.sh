#!/usr/bin/env bash
# Makes a throwaway certificate authority and a server certificate for 127.0.0.1 in DIR (ca.pem, server.pem,
# server.key), for the update check's end-to-end test. Does nothing when DIR already holds them.
set -euo pipefail
dir=$1
[ -f "$dir/server.pem" ] && exit 0
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Quor test CA" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >san.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 \
  -extfile san.ext 2>/dev/null
rm -f server.csr san.ext ca.srl
